#pragma once

#include "articlemodel.h"
#include "myarticlerecord.h"
#include "myvorletmodel.h"
#include "publicarticlemodel.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

namespace Vorlet::Model {

// Pictures the article build makes in an article's public folder.
inline constexpr auto videoThumbnailName = u"_videoThumbnail.png";
inline constexpr auto pdfPreviewName = u"_preview.png";

// An article of one of the user's own sites. The site owns it; the article names its site
// without owning it, and the site must be set before any path or link is asked for.
class MyArticleModel final : public ArticleModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyArticleModel)
public:
    explicit MyArticleModel(MyArticleRecord record, QObject *parent = nullptr);

    MyArticleRecord record() const { return {article(), m_fields}; }
    const MyArticleFields &fields() const { return m_fields; }
    void update(const std::function<void(MyArticleFields &)> &change);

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

    MyArticleFields m_fields;
    QPointer<MyVorletModel> m_vorlet;
    QPointer<QObject> m_draft;
    bool m_hasHeroGrid = false;
};

} // namespace Vorlet::Model
