#pragma once

#include <QList>

#include <functional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store {

class FollowedVorlet;
class VorletStore;

// The store's four site lists: the own and the followed sites, shown and archived. The sites
// become the store's QObject children as they enter a list. A change of a shown list is
// watched for the selection's refresh, handed to the link model, the local API and the key
// manager one turn later, and then announced by the store's NOTIFY signal.
class SiteLists final
{
    Q_DISABLE_COPY_MOVE(SiteLists)
public:
    explicit SiteLists(VorletStore &store) : m_store(store) {}

    const QList<Model::MyVorletModel *> &mine() const { return m_mine; }
    const QList<FollowedVorlet *> &following() const { return m_following; }
    const QList<Model::MyVorletModel *> &myArchived() const { return m_myArchived; }
    const QList<FollowedVorlet *> &followingArchived() const { return m_followingArchived; }

    void setMine(const QList<Model::MyVorletModel *> &sites);
    void changeMine(const std::function<void(QList<Model::MyVorletModel *> &)> &change);
    void setFollowing(const QList<FollowedVorlet *> &sites);
    void changeFollowing(const std::function<void(QList<FollowedVorlet *> &)> &change);
    // The archived lists are replaced whole, by a load.
    void setMyArchived(const QList<Model::MyVorletModel *> &sites);
    void setFollowingArchived(const QList<FollowedVorlet *> &sites);

    // Own sites (archived ones included) being published or rebuilt.
    int busySiteCount() const;

private:
    void mineDidChange();
    void followingDidChange();

    VorletStore &m_store;
    QList<Model::MyVorletModel *> m_mine;
    QList<FollowedVorlet *> m_following;
    QList<Model::MyVorletModel *> m_myArchived;
    QList<FollowedVorlet *> m_followingArchived;
};

} // namespace Vorlet::Store
