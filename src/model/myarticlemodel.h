#pragma once

#include "articlemodel.h"
#include "myarticlerecord.h"
#include "myvorletmodel.h"
#include "ondemandbody.h"
#include "publicarticlemodel.h"

#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace Vorlet::Model {

// Pictures the article build makes in an article's public folder.
inline constexpr auto videoThumbnailName = u"_videoThumbnail.png";
inline constexpr auto pdfPreviewName = u"_preview.png";

// An article of one of the user's own sites. The site owns it; the article names its site
// without owning it, and the site must be set before any path or link is asked for.
//
// The body (the content and its rendered HTML) of an article loaded from its record stays on
// disk until one of article(), content(), fields(), record() or an update asks for it; it is
// read from the record then, and dropped again once it has not been asked for a while and the
// record holds the same body (OnDemandBody). The other fields are always in memory: lists, menus
// and sorting read them through the accessors below that never load the body.
//
// content() and record() copy under the body's lock and may be called on any thread. The
// references article() and fields() give are for the article's own thread, where the body is
// dropped.
class MyArticleModel final : public ArticleModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyArticleModel)
public:
    enum class Body { InMemory, InRecord };
    // InRecord: `record` comes from the article's record file, and its body may be left out
    // (it is read back from that file when asked for); the site must be set before.
    explicit MyArticleModel(MyArticleRecord record, QObject *parent = nullptr);
    MyArticleModel(MyArticleRecord record, Body body, QObject *parent = nullptr);

    MyArticleRecord record() const;
    const MyArticleFields &fields() const
    {
        ensureBody();
        return m_fields;
    }
    void update(const std::function<void(MyArticleFields &)> &change);

    // Fields that never load the body.
    std::optional<ArticleType> articleType() const { return m_fields.articleType; }
    QString link() const { return m_fields.link; }
    std::optional<QString> slug() const { return m_fields.slug; }
    std::optional<QString> externalLink() const { return m_fields.externalLink; }
    std::optional<QString> summary() const { return m_fields.summary; }
    std::optional<bool> isIncludedInNavigation() const { return m_fields.isIncludedInNavigation; }
    std::optional<qint64> navigationWeight() const { return m_fields.navigationWeight; }
    std::optional<StringMap> tags() const { return m_fields.tags; }
    std::optional<QString> originalSiteName() const { return m_fields.originalSiteName; }
    std::optional<QString> originalSiteDomain() const { return m_fields.originalSiteDomain; }
    std::optional<QString> originalPostID() const { return m_fields.originalPostID; }
    std::optional<QDateTime> pinned() const { return m_fields.pinned; }

    // The body is in memory now.
    bool isBodyLoaded() const { return m_body.isLoaded(); }
    // The body was asked for and its record could not be read (or is to be read again whole on
    // the article's thread): writing the article would write it without its content, or mix
    // old fields with new ones, so its record must not be written.
    bool isBodyMissing() const { return m_body.isMissing(); }
    // The record was written from this article as it is now.
    void bodySaved() const { m_body.saved(); }
    // How long a body read from the record stays in memory unused (30 s).
    static void setBodyKeepTime(std::chrono::milliseconds keep) { OnDemandBody::setKeepTime(keep); }

    MyVorletModel *vorlet() const { return m_vorlet; }
    void setVorlet(MyVorletModel *site) { m_vorlet = site; }
    // The writer's draft that edits this article, if one is open.
    QObject *draft() const { return m_draft; }
    void setDraft(QObject *draft) { m_draft = draft; }
    bool hasHeroGrid() const { return m_hasHeroGrid; }
    void setHasHeroGrid(bool hasGrid);

    QString idString() const;

    // --- files ---------------------------------------------------------------------------------
    QString path() const;                 // <site>/Articles/<ID>.json
    QString publicBasePath() const;       // Public/<site>/<ID>
    QString publicIndexPath() const;      // index.html
    QString publicSimplePath() const;     // simple.html
    QString publicMarkdownPath() const;   // article.md
    QString publicCoverImagePath() const; // _cover.png
    QString publicInfoPath() const;       // article.json
    QString publicNFTMetadataPath() const; // nft.json
    // The named file of the public folder when it exists; the name must be one path component.
    std::optional<QString> publicFileURL(const QString &name) const;
    // The attachment files present in the public folder, the video last.
    QList<QString> attachmentURLs() const;
    bool hasGIF() const;

    // --- links ---------------------------------------------------------------------------------
    // "/<slug>/" when there is a slug, else the stored link.
    QString publicLink() const;
    // <gateway>/ipns/<site ipns>/<ID>/, gateway as "http://127.0.0.1:<port>".
    std::optional<QUrl> localGatewayURL(const QString &gateway) const;
    std::optional<QUrl> browserURL() const;
    // The hero image: the stored one, else the video's thumbnail, else the PDF's preview. The
    // article build searches the picture attachments and stores what it finds (the one search
    // there is), before it writes the article's pages and records.
    std::optional<QString> heroImageName() const;
    std::optional<QUrl> heroImageURL() const;

    // The public record. `audioDuration` gives the play time in seconds of a file (the media
    // layer provides it); without it the duration is left out.
    PublicArticleModel publicArticle(
        const std::function<std::optional<qint64>(const QString &path)> &audioDuration = {}) const;

private:
    QString publicFilePath(const QString &name) const;
    void ensureBody() const override { m_body.ensure(); }
    void contentEdited() override { m_body.edited(); }
    QString bodyText() const override { return m_body.text(); }
    void applyChange(const std::function<void()> &apply) override { m_body.change(apply); }
    // The site hears of each change, so a list of its articles needs one connection, not one each.
    void changeNotified() override;

    mutable MyArticleFields m_fields; // contentRendered may be loaded late
    QPointer<MyVorletModel> m_vorlet;
    QPointer<QObject> m_draft;
    bool m_hasHeroGrid = false;
    // Loaded and dropped behind the const accessors; after the fields it points into.
    mutable OnDemandBody m_body;
};

} // namespace Vorlet::Model
