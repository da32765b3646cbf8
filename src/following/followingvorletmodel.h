#pragma once

#include "feedutils.h"
#include "followingvorletrecord.h"

#include <model/publicvorletmodel.h>
#include <platform/result.h>
#include <store/followedvorlet.h>

#include <Namewell/ensresolver.h>

#include <QCoroTask>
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
// It is the store's followed site: the store lists, shows and refreshes it.
class FollowingVorletModel final : public Store::FollowedVorlet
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
    QUuid id() const override { return m_record.id; }
    QString idString() const;
    QString name() const override { return m_record.name; }
    VorletType vorletType() const { return m_record.vorletType; }
    QString link() const override { return m_record.link; }
    QString articleLink(const Model::ArticleModel &article) const override;
    bool isArchived() const override { return m_record.archived.value_or(false); }
    // "0x" + the hexadecimal digits the name service gave, resolved now.
    void setWalletAddress(const QString &hex);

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
    // A site being followed is built in a hidden folder and moved into "Following" when whole:
    // while this is set, the paths name that folder.
    void setStagingFolder(QString folder) { m_stagingFolder = std::move(folder); }
    // Writes "vorlet.json" atomically; the site's folder must exist (none is made).
    [[nodiscard]] Result<> save() const;
    // Writes the avatar bytes, unchanged, atomically as "avatar.png".
    [[nodiscard]] Result<> saveAvatar(const QByteArray &bytes) const;
    // Bytes that make an image are written as the avatar and shown; false when they make none or
    // cannot be written (the avatar then stays as it was).
    bool storeAvatar(const QByteArray &bytes);
    // The picture an ENS name's avatar record names, stored as above.
    QCoro::Task<bool> storeNameServiceAvatar(Namewell::ENSResolver ens);
    // Loads the site in `folderPath` (named by its id) with its articles and avatar, repairing
    // links written by older versions and dropping duplicate articles. The site has no parent and
    // lives in the calling thread; move it to the GUI thread before showing it.
    [[nodiscard]] static Result<std::unique_ptr<FollowingVorletModel>> load(const QString &folderPath);

    // --- merging and refreshing ----------------------------------------------------------------
    // Merges fetched article records: known links are refreshed in place (the user's marks
    // stay), new ones are made, written and announced; with `removeMissing`, stored articles the
    // records no longer hold are removed with their files. A failed write ends the merge with
    // that error, before any notice or removal.
    // Only the newest maxArticles records take part (newestRecords()), and afterwards the site
    // keeps its newest maxArticles articles and every starred one: the others go with their files.
    // `summaries`, when given, are the records' summaries in order (FollowingArticleModel::
    // makeSummaries()).
    [[nodiscard]] Result<> updateArticles(const QList<Model::PublicArticleModel> &records, bool removeMissing,
                                          const QList<std::optional<QString>> *summaries = nullptr);
    // updateArticles() with the summaries made on a worker thread first.
    QCoro::Task<Result<>> mergeArticles(QList<Model::PublicArticleModel> records, bool removeMissing);
    // A followed site keeps at most this many articles besides the starred ones: a feed may
    // list any number of items, and one that drops and adds items would otherwise grow the
    // library with every refresh.
    static constexpr qsizetype maxArticles = 1000;
    // The newest maxArticles records by date, in their given order.
    static QList<Model::PublicArticleModel> newestRecords(const QList<Model::PublicArticleModel> &records);
    // The desktop notice for new articles, five seconds from now; failures are only logged.
    // One article's notice has the category of an article to read and the article's id, a
    // notice of several the category of a site to show and the site's id (the two categories
    // the application's click handling routes).
    void sendNotification(const QList<FollowingArticleModel *> &newArticles);
    // Looks for the site's current content by its kind and merges what changed. A refresh of a
    // site that is already being refreshed does nothing.
    QCoro::Task<Result<>> update() override;

    // --- following -------------------------------------------------------------------------------
    // Follows a link: cleaned, refused when already followed (that site is then selected), and
    // sent by its form to the ENS, .bit, web feed or IPNS/DNSLink flow. The site returned is
    // whole on disk under "Following"; a failed follow leaves nothing there.
    static QCoro::Task<Result<FollowingVorletModel *>> follow(QString link);
    static QCoro::Task<Result<FollowingVorletModel *>> followENS(QString name);
    static QCoro::Task<Result<FollowingVorletModel *>> followDotBit(QString name);
    static QCoro::Task<Result<FollowingVorletModel *>> followFeed(QString link);
    static QCoro::Task<Result<FollowingVorletModel *>> followIPNSOrDNSLink(QString link);
    // Whether a link is an IPNS key as the node prints one ("k" + base36 of a libp2p-key CID).
    static bool isIPNSKey(const QString &link);
    // The site document at <gateway>/ipfs/<cid>/vorlet.json (status 200 only), with its
    // progress lines; nothing on any failure.
    static QCoro::Task<std::optional<Model::PublicVorletModel>> getPublicVorlet(QString cid);

    // --- display -------------------------------------------------------------------------------
    // The capitalised first letters of the first two words of the name.
    QString nameInitials() const;
    // "0 articles", or "<unread> unread · <total> total".
    QString navigationSubtitle() const override;
    // Same object, or every stored and in-memory field equal (articles by identity or id, the
    // avatar by image object).
    bool equals(const Store::FollowedVorlet &other) const override;
    size_t hash(size_t seed) const override;

    // --- the store's view of the articles --------------------------------------------------------
    std::optional<QList<Model::ArticleModel *>> articleList() const override;
    std::optional<QDateTime> readDate(const Model::ArticleModel &article) const override;
    void markRead(Model::ArticleModel &article) override;

    // The store's loader: one site folder, as the store's interface.
    [[nodiscard]] static Result<Store::FollowedVorlet *> loadForStore(const QString &folderPath);

Q_SIGNALS:
    void aboutToChange();

private:
    void change(const std::function<void()> &apply);
    QCoro::Task<Result<>> refresh();
    QCoro::Task<Result<>> refreshFromDocument(QString gateway, QString cid,
                                              std::optional<Namewell::ENSResolver> ens, bool *handedOver);
    QCoro::Task<Result<>> refreshFromFeed(QUrl location, std::optional<QString> cid,
                                          std::optional<Namewell::ENSResolver> ens);
    // The record written at the end of a refresh; a failure is logged and retried next time.
    void saveAfterRefresh();

    FollowingVorletRecord m_record;
    bool m_isUpdating = false;
    std::optional<QList<FollowingArticleModel *>> m_articles;
    std::shared_ptr<const QImage> m_avatar;
    QString m_stagingFolder;
    bool m_refreshing = false;   // a refresh runs: a second one is skipped
    bool m_unsavedRecord = false; // the last refresh could not write the record
};

// Hash of the id alone, which agrees with equals().
size_t qHash(const FollowingVorletModel &site, size_t seed = 0);

// The articles of a feed, keeping the first of each link.
QList<Model::PublicArticleModel> uniqueArticlesByLink(const QList<Model::PublicArticleModel> &articles);

} // namespace Vorlet::Following
