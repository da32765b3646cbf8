#pragma once

#include "followingarticlerecord.h"
#include "vorlettype.h"

#include <model/articlemodel.h>
#include <model/publicarticlemodel.h>

#include <platform/result.h>

#include <QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

namespace Vorlet::Following {

class FollowingVorletModel;

// One article of a followed site, with the user's read and star marks. The site owns it (as a
// QObject child); the article names its site without owning it. Fields are changed on the
// GUI thread; whoever changes one writes the record afterwards with save().
class FollowingArticleModel final : public Model::ArticleModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FollowingArticleModel)
public:
    explicit FollowingArticleModel(FollowingArticleRecord record, QObject *parent = nullptr);

    FollowingArticleRecord record() const { return {article(), m_link, m_read, m_summary}; }
    QString idString() const; // upper-case UUID, the name of the record file
    const QString &link() const { return m_link; }
    const std::optional<QDateTime> &read() const { return m_read; }
    // Stores the mark, tells observers, then posts "VorletFollowingArticleReadChangedNotification"
    // with this article as its object unless both the old and the new value are dates.
    void setRead(std::optional<QDateTime> read);
    const std::optional<QString> &summary() const { return m_summary; }
    void setSummary(std::optional<QString> summary);
    // Title, content, media and attachments as a site now publishes them; link, created and the
    // user's marks stay.
    void updateFromPublicArticle(const Model::PublicArticleModel &published);
    // The same with the summary made beforehand (makeSummaries()).
    void updateFromPublicArticle(const Model::PublicArticleModel &published, std::optional<QString> summary);

    // Applies repairLink() to the stored link (older versions wrote other forms); true when it
    // changed. The caller writes the record.
    bool repairStoredLink();

    FollowingVorletModel *vorlet() const { return m_vorlet; }
    void setVorlet(FollowingVorletModel *site) { m_vorlet = site; }
    // <site>/Articles/<ID>.json; empty while the article has no site.
    QString path() const;
    // Writes the record atomically to path().
    [[nodiscard]] Result<> save() const;

    // --- the rules every road in takes ---------------------------------------------------------
    // Cuts the old local gateway address ("http://127.0.0.1:181NN/") and then a leading
    // "/ipfs/Qm<44 more>" off a link, leaving the path inside that content.
    static QString repairLink(const QString &link);
    // The text of HTML, whitespace made single spaces; 281 or more characters are cut to 280
    // and "...". No input gives no summary.
    static std::optional<QString> extractSummary(const std::optional<QString> &html);
    // The summary of `content` for a site of `type`: Markdown for sites on IPFS, HTML for
    // DNSLink and feed sites; nothing for empty content or Markdown that does not render.
    static std::optional<QString> makeSummary(const QString &content, VorletType type);
    // A new article (new id, repaired link, no marks) from a published record, for `site`.
    // Writes nothing.
    static std::unique_ptr<FollowingArticleModel> fromPublicArticle(const Model::PublicArticleModel &published,
                                                                    FollowingVorletModel *site);
    // The same with the summary made beforehand.
    static std::unique_ptr<FollowingArticleModel> fromPublicArticle(const Model::PublicArticleModel &published,
                                                                    FollowingVorletModel *site,
                                                                    std::optional<QString> summary);
    // makeSummary() of every record's content, in order, made on a worker thread: the contents
    // are other people's HTML or Markdown.
    static QCoro::Task<QList<std::optional<QString>>> makeSummaries(QList<Model::PublicArticleModel> records,
                                                                    VorletType type);
    // The record at `path` for `site`: the file must be named by the record's id. A missing or
    // overlong summary is made again and written back (a failed write is only logged).
    [[nodiscard]] static Result<std::unique_ptr<FollowingArticleModel>> load(const QString &path,
                                                                             FollowingVorletModel *site);

private:
    // Title, content, media and attachments of `published`, the rest as it is.
    void takePublishedFields(const Model::PublicArticleModel &published);
    QString m_link;
    std::optional<QDateTime> m_read;
    std::optional<QString> m_summary;
    QPointer<FollowingVorletModel> m_vorlet;
};

// Newest first by created; articles of the same date keep their order.
void sortArticlesNewestFirst(QList<FollowingArticleModel *> &articles);

} // namespace Vorlet::Following
