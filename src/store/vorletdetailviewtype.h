#pragma once

#include <QMetaType>
#include <QPointer>
#include <QString>

#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store {

class FollowedVorlet;

// What the sidebar selects: one of the three smart lists, or one site. A site case refers to
// the site without owning it; when the site object goes away the reference reads as none.
class VorletDetailViewType final
{
public:
    enum class Kind {
        today = 0,
        unread = 1,
        starred = 2,
        myVorlet = 3,
        followingVorlet = 4,
    };

    VorletDetailViewType() = default; // today
    static VorletDetailViewType today();
    static VorletDetailViewType unread();
    static VorletDetailViewType starred();
    static VorletDetailViewType myVorlet(Model::MyVorletModel *site);
    static VorletDetailViewType followingVorlet(FollowedVorlet *site);

    Kind kind() const { return m_kind; }
    // The site of the two site cases; nothing for the smart lists (or a site gone meanwhile).
    Model::MyVorletModel *myVorletSite() const;
    FollowedVorlet *followingVorletSite() const;

    // "today", "unread", "starred", "myVorlet:<UUID>" or "followingVorlet:<UUID>" (upper case).
    QString description() const;
    // The case number hashing starts with: 0 to 4 in the order above.
    int hashNumber() const { return int(m_kind); }

    // The same case and, for a site case, sites equal by the site's own equality.
    friend bool operator==(const VorletDetailViewType &a, const VorletDetailViewType &b);

private:
    Kind m_kind = Kind::today;
    QPointer<Model::MyVorletModel> m_myVorlet;
    QPointer<FollowedVorlet> m_followingVorlet;
};

size_t qHash(const VorletDetailViewType &view, size_t seed = 0);

} // namespace Vorlet::Store

Q_DECLARE_METATYPE(Vorlet::Store::VorletDetailViewType)
Q_DECLARE_METATYPE(std::optional<Vorlet::Store::VorletDetailViewType>)
