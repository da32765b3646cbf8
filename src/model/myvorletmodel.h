#pragma once

#include "myvorletrecord.h"
#include "navigationitem.h"
#include "publicvorletmodel.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace Vorlet::Model {

class MyArticleModel;

// Today's traffic figures of a site, once fetched.
struct Metrics
{
    qint64 visitorsToday = 0;
    qint64 pageviewsToday = 0;
    friend bool operator==(const Metrics &, const Metrics &) = default;
};

// One of the user's own sites: the stored record plus what lives only in memory. Observers get
// aboutToChange() before and changed() after every change of the record or of a published
// in-memory field. Owns its articles and drafts (QObject children).
class MyVorletModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyVorletModel)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool isPublishing READ isPublishing WRITE setPublishing NOTIFY changed)
    Q_PROPERTY(bool isRebuilding READ isRebuilding WRITE setRebuilding NOTIFY changed)
public:
    explicit MyVorletModel(MyVorletRecord record, QObject *parent = nullptr);

    // --- library folders -------------------------------------------------------------------
    // The folder of that name directly in the library root, created when missing.
    static QString libraryFolderPath(const QString &name);
    static QString myRootPath();     // "My"
    static QString publicRootPath(); // "Public"

    // --- record ------------------------------------------------------------------------------
    const MyVorletRecord &record() const { return m_record; }
    // Applies `change` to a copy of the record; id, created and ipns never change.
    void update(const std::function<void(MyVorletRecord &)> &change);
    QUuid id() const { return m_record.id; }
    QString idString() const; // upper-case UUID, the name of the site's folders
    QString name() const { return m_record.name; }

    // --- in memory only ------------------------------------------------------------------------
    bool isPublishing() const { return m_isPublishing; }
    void setPublishing(bool publishing);
    bool isRebuilding() const { return m_isRebuilding; }
    void setRebuilding(bool rebuilding);
    std::optional<Metrics> metrics() const { return m_metrics; }
    void setMetrics(std::optional<Metrics> metrics);
    QImage avatar() const { return m_avatar; }
    void setAvatar(const QImage &avatar);
    QImage podcastCoverArt() const { return m_podcastCoverArt; }
    void setPodcastCoverArt(const QImage &image);
    // The drafts of new articles (the writer's draft objects), absent until loaded.
    const std::optional<QList<QObject *>> &drafts() const { return m_drafts; }
    void setDrafts(std::optional<QList<QObject *>> drafts);
    // The articles in the site's order, absent until loaded; the site takes ownership, and
    // articles the new list no longer holds are deleted.
    const std::optional<QList<MyArticleModel *>> &articles() const { return m_articles; }
    void setArticles(std::optional<QList<MyArticleModel *>> articles);
    QMap<QString, QDateTime> &ops() { return m_ops; }
    const QMap<QString, QDateTime> &ops() const { return m_ops; }

    // --- paths -------------------------------------------------------------------------------
    QString basePath() const;            // My/<id>
    QString recordPath() const;          // My/<id>/vorlet.json
    QString articlesPath() const;        // My/<id>/Articles
    QString avatarPath() const;          // My/<id>/avatar.png
    QString podcastCoverArtPath() const; // My/<id>/podcastCoverArt.png
    QString draftsPath() const;          // My/<id>/Drafts
    QString articleDraftsPath() const;   // My/<id>/Articles/Drafts
    QString templateSettingsPath() const; // My/<id>/templateSettings.json
    QString publicBasePath() const;      // Public/<id>
    QString publicAvatarPath() const;
    QString publicPodcastCoverArtPath() const;
    QString publicIndexPath() const;     // Public/<id>/index.html
    QString publicIndexPagePath(int page) const; // Public/<id>/page<N>.html
    // Public/<id>/<tag>.html; the tag must be a single path component.
    [[nodiscard]] Result<QString> publicTagPagePath(const QString &tag) const;
    QString publicAssetsPath() const;
    QString publicTemplateSettingsPath() const;

    // --- template ---------------------------------------------------------------------------
    // The first template of the store's list whose `name` equals the site's templateName.
    template<typename Template>
    std::optional<Template> templateIn(const QList<Template> &templates) const
    {
        for (const Template &candidate : templates) {
            if (candidate.name == m_record.templateName)
                return candidate;
        }
        return std::nullopt;
    }

    // --- template settings ------------------------------------------------------------------
    // The flat settings file; empty when missing or unreadable. Values that are not strings are
    // kept as their JSON text, so no setting is lost.
    StringMap templateSettings() const;
    // Merges `settings` into the file (no key is removed) and writes it atomically.
    Result<> updateTemplateSettings(const StringMap &settings) const;

    // --- names and links ---------------------------------------------------------------------
    QString nameInitials() const;
    std::optional<QString> publicDomainHost() const;
    QString publicAvatarURL() const;
    std::optional<QUrl> browserURL() const;
    std::optional<QUrl> lastPublishedCIDURL() const;

    // --- tags and navigation -----------------------------------------------------------------
    static const QStringList &reservedTagNames(); // "index", "tags", "archive", "archives"
    StringMap tagsWithoutReservedNames() const;
    StringMap allTags() const;
    QMap<QString, qint64> tagCounts() const;
    QList<NavigationItem> siteNavigation() const;
    QString articleCountText() const;

    // --- public document ---------------------------------------------------------------------
    // The public site document: the site's public fields and its blog articles in list order.
    PublicVorletModel publicVorlet() const;
    // The same document without its articles, for callers that build the article records
    // themselves: no article record is built.
    PublicVorletModel publicVorletFields() const;

    // --- identity ----------------------------------------------------------------------------
    // The same object, or every stored and published field equal (credentials, the busy flags,
    // avatar and cover art, and the drafts and articles by class and id, absent lists differing
    // from empty ones); metrics and ops take no part.
    bool equals(const MyVorletModel &other) const;

Q_SIGNALS:
    void aboutToChange();
    void changed();
    // One of the site's articles changed (after its own changed()).
    void articleChanged(Vorlet::Model::MyArticleModel *article);

private:
    void change(const std::function<void()> &apply);

    MyVorletRecord m_record;
    bool m_isPublishing = false;
    bool m_isRebuilding = false;
    std::optional<Metrics> m_metrics;
    QImage m_avatar;
    QImage m_podcastCoverArt;
    std::optional<QList<QObject *>> m_drafts;
    std::optional<QList<MyArticleModel *>> m_articles;
    QMap<QString, QDateTime> m_ops;
};

// Agrees with MyVorletModel::equals(): equal sites hash alike.
size_t qHash(const MyVorletModel &site, size_t seed = 0);

// Consecutive runs of at most `size` elements (size >= 1).
template<typename T>
QList<QList<T>> chunked(const QList<T> &list, qsizetype size)
{
    QList<QList<T>> chunks;
    for (qsizetype start = 0; start < list.size(); start += size)
        chunks.append(list.mid(start, qMin(size, list.size() - start)));
    return chunks;
}

} // namespace Vorlet::Model
