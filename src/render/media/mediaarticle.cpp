/*
 * Copies what the media steps need out of the article and site models into a plain value, and
 * wraps the local node's identifier call as a function. The steps can then work from these two
 * without holding on to a model.
 */
#include "mediaarticle.h"

#include <ipfs/ipfsdaemon.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>

namespace Vorlet::Render {

MediaArticle mediaArticleOf(const Model::MyArticleModel &article)
{
    const Model::ArticleFields &base = article.article();
    const Model::MyArticleFields &own = article.fields();
    MediaArticle media;
    media.id = base.id;
    media.title = base.title;
    media.content = base.content;
    media.summary = own.summary;
    media.created = base.created;
    media.attachments = base.attachments;
    media.videoFilename = base.videoFilename;
    media.audioFilename = base.audioFilename;
    media.heroImage = own.heroImage;
    media.heroImageWidth = own.heroImageWidth;
    media.heroImageHeight = own.heroImageHeight;
    media.cids = own.cids;
    media.externalLink = own.externalLink;
    // Without a site the address stays unset and the folder and template name stay empty.
    if (const Model::MyVorletModel *site = article.vorlet()) {
        if (const std::optional<QUrl> url = article.browserURL())
            media.browserURL = url->toString(QUrl::FullyEncoded);
        media.publicFolder = article.publicBasePath();
        media.templateName = site->record().templateName;
    }
    return media;
}

CidProvider nodeCidProvider()
{
    // The lambda captures nothing, so it does not depend on the lifetime of any article or
    // snapshot.
    return [](const QString &path) { return Ipfs::IPFSDaemon::getFileCIDv0(path); };
}

} // namespace Vorlet::Render
