#pragma once

#include "followingvorletrecord.h"

#include <platform/result.h>

#include <QImage>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace Vorlet::Following {

class FollowingArticleModel;

// A site the user follows: its stored record, and in memory its articles (newest first), its
// avatar and whether a refresh runs. Observers get aboutToChange() before and changed() after
// every change; fields change on the GUI thread only. Owns its articles (QObject children).
class FollowingVorletModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FollowingVorletModel)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool isUpdating READ isUpdating WRITE setUpdating NOTIFY changed)
public:
    explicit FollowingVorletModel(FollowingVorletRecord record, QObject *parent = nullptr);
    ~FollowingVorletModel() override;

    // --- folders -------------------------------------------------------------------------------
    // "Following" in the library root, created when missing.
    static QString followingRootPath();
    QString basePath() const;     // Following/<ID>
    QString recordPath() const;   // Following/<ID>/vorlet.json
    QString articlesPath() const; // Following/<ID>/Articles
    QString avatarPath() const;   // Following/<ID>/avatar.png

    // --- record --------------------------------------------------------------------------------
    const FollowingVorletRecord &record() const { return m_record; }
    // Applies `change` to a copy of the record; id, created, vorletType and link never change.
    void update(const std::function<void(FollowingVorletRecord &)> &change);
    QUuid id() const { return m_record.id; }
    QString idString() const;
    QString name() const { return m_record.name; }
    VorletType vorletType() const { return m_record.vorletType; }
    QString link() const { return m_record.link; }
    bool isArchived() const { return m_record.archived.value_or(false); }

    // --- in memory only ------------------------------------------------------------------------
    bool isUpdating() const { return m_isUpdating; }
    void setUpdating(bool updating);
    // Absent until loaded or followed. The site takes the articles as children; articles the new
    // list no longer holds are deleted.
    const std::optional<QList<FollowingArticleModel *>> &articles() const { return m_articles; }
    void setArticles(std::optional<QList<FollowingArticleModel *>> articles);
    // Shared, so that "the same avatar" means the same image object.
    const std::shared_ptr<const QImage> &avatar() const { return m_avatar; }
    void setAvatar(std::shared_ptr<const QImage> avatar);

    // --- files ---------------------------------------------------------------------------------
    // Writes "vorlet.json" atomically; the site's folder must exist (none is made).
    [[nodiscard]] Result<> save() const;
    // Writes the avatar bytes, unchanged, atomically as "avatar.png".
    [[nodiscard]] Result<> saveAvatar(const QByteArray &bytes) const;
    // Loads the site in `folderPath` (named by its id) with its articles and avatar, repairing
    // links written by older versions and dropping duplicate articles. The site has no parent and
    // lives in the calling thread; move it to the GUI thread before showing it.
    [[nodiscard]] static Result<std::unique_ptr<FollowingVorletModel>> load(const QString &folderPath);

    // --- display -------------------------------------------------------------------------------
    // The capitalised first letters of the first two words of the name.
    QString nameInitials() const;
    // "0 articles", or "<unread> unread · <total> total".
    QString navigationSubtitle() const;
    // Same object, or every stored and in-memory field equal (articles by identity or id, the
    // avatar by image object).
    bool equals(const FollowingVorletModel &other) const;

Q_SIGNALS:
    void aboutToChange();
    void changed();

private:
    void change(const std::function<void()> &apply);

    FollowingVorletRecord m_record;
    bool m_isUpdating = false;
    std::optional<QList<FollowingArticleModel *>> m_articles;
    std::shared_ptr<const QImage> m_avatar;
};

// Hash of the id alone, which agrees with equals().
size_t qHash(const FollowingVorletModel &site, size_t seed = 0);

} // namespace Vorlet::Following
