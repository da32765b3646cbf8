/*
 * Copies what a site render reads out of the live site model into a plain value, so the render can
 * work on another thread while the model changes. take() fills that value in one pass; document()
 * and filePath() then answer from the copy alone. The document's fields are kept without articles,
 * because the render settles which posts to list only after checking their attachments.
 */
#include "sitesnapshot.h"

#include <model/urlutils.h>
#include <model/ipfsgateway.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <render/media/mediafile.h>
#include <render/pagedata.h>
#include <render/publicnames.h>

#include <QDir>
#include <QFileInfo>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

// An empty list gives "[]"; entries keep the order they are passed in.
static QString navigationEntries(const QList<Model::NavigationItem> &items)
{
    QStringList entries;
    for (const Model::NavigationItem &item : items) {
        entries.append(u"NavigationItem(id: "_s + item.id + u", title: "_s + item.title + u", slug: "_s
                       + item.slug + u", weight: "_s + QString::number(item.weight) + u')');
    }
    return u'[' + entries.join(u", "_s) + u']';
}

Model::PublicVorletModel SiteSnapshot::document(QList<Model::PublicArticleModel> articles) const
{
    // Works on a copy, so the snapshot's own fields stay free of articles.
    Model::PublicVorletModel site = documentFields;
    site.articles = std::move(articles);
    return site;
}

QString SiteSnapshot::filePath(const QString &name) const
{
    return QDir(publicFolder).filePath(name);
}

SiteSnapshot SiteSnapshot::take(const Model::MyVorletModel &site, std::shared_ptr<const Template> siteTemplate)
{
    SiteSnapshot snapshot;
    snapshot.id = site.id();
    snapshot.name = site.name();
    snapshot.publicFolder = site.publicBasePath();
    // A failure is only recorded here; render() turns it into an Io error before it writes
    // anything.
    snapshot.publicFolderMade = Vorlet::Model::URLUtils::makeFolder(snapshot.publicFolder);
    snapshot.record = site.record();
    snapshot.siteTemplate = std::move(siteTemplate);

    // Must be kept apart from the list: the loop below treats an unloaded list as empty, and
    // render() sweeps old files only when this is true.
    snapshot.articlesKnown = site.articles().has_value();
    snapshot.recordFolder = site.articlesPath();
    const auto duration = [](const QString &path) { return MediaFile::durationSeconds(path); };
    for (const Model::MyArticleModel *article : site.articles().value_or(QList<Model::MyArticleModel *>())) {
        SiteArticle entry;
        entry.id = article->id();
        // Other types stay in the list too: render() leaves them off the index but still puts them
        // in the archive and tag pages.
        entry.isBlog = article->articleType().value_or(Model::ArticleType::Blog) == Model::ArticleType::Blog;
        entry.attachments = article->attachments();
        entry.publicFolder = article->publicBasePath();
        entry.record = article->publicArticle(duration);
        // Articles without a slug, or whose slug gives no folder name, add nothing to the set that
        // the sweep receives.
        if (const std::optional<QString> slug = article->slug()) {
            if (const std::optional<QString> folder = PublicNames::slugFolderName(*slug))
                snapshot.slugFolders.insert(*folder);
        }
        snapshot.articles.append(std::move(entry));
    }

    const QList<Model::NavigationItem> navigation = site.siteNavigation();
    snapshot.ownSite = PageData::ownSite(site);
    snapshot.navigation = PageData::navigation(navigation);
    snapshot.navigationText = navigationEntries(navigation);
    snapshot.hasAvatar = QFileInfo::exists(site.publicAvatarPath());
    snapshot.publicAvatarURL = site.publicAvatarURL();
    snapshot.publicDomainHost = site.publicDomainHost();
    const QMap<QString, QString> tags = site.tagsWithoutReservedNames();
    // Uses the same test as the render's tagMap(), so both drop the same keys.
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        if (PublicNames::tagPageFileName(it.key()))
            snapshot.tagsWithoutReservedNames.insert(it.key(), it.value());
    }
    snapshot.publicGateway = Model::IPFSGateways::selectedPublicGateway();

    snapshot.documentFields = site.publicVorletFields(); // the article entries come later
    return snapshot;
}

} // namespace Vorlet::Render
