#pragma once

#include <model/myvorletrecord.h>
#include <model/publicarticlemodel.h>
#include <model/publicvorletmodel.h>
#include <templating/value.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Render {

class Template;

// One article as the site render reads it.
struct SiteArticle
{
    QUuid id;
    bool isBlog = true; // an article without a type counts as a blog post
    std::optional<QStringList> attachments;
    QString publicFolder; // Public/<site id>/<article id>
    Model::PublicArticleModel record;
};

// Each article's fields as pages read them (PageData::articleFields), by id: made once by a
// render and shared by every list and feed that shows the article.
using ArticleFieldValues = QHash<QUuid, Templating::Value>;

// Everything the site render reads of a site, taken on the site's thread when the render
// starts, so the render itself runs on a worker thread while the models may change.
struct SiteSnapshot
{
    QUuid id;
    QString name;
    QString publicFolder; // Public/<site id>, created when missing
    bool publicFolderMade = false; // false while the library cannot be reached
    Model::MyVorletRecord record;
    std::shared_ptr<const Template> siteTemplate;
    QList<SiteArticle> articles; // in the site's order
    // The site's list of articles was loaded (else `articles` is empty without meaning "none").
    bool articlesKnown = false;
    QSet<QString> slugFolders; // the folder names the articles' slugs give
    QString recordFolder;      // My/<site id>/Articles

    Templating::Value ownSite;    // "my_vorlet"
    Templating::Value navigation; // "site_navigation"
    QString navigationText;       // the entries as the progress line prints them
    bool hasAvatar = false;
    QString publicAvatarURL;
    std::optional<QString> publicDomainHost;
    QMap<QString, QString> tagsWithoutReservedNames; // reserved and unusable keys left out
    QString publicGateway; // the chosen public gateway's base address
    Model::PublicVorletModel documentFields; // the site document without articles

    // The public site document's fields, with the given articles.
    [[nodiscard]] Model::PublicVorletModel document(QList<Model::PublicArticleModel> articles) const;
    [[nodiscard]] QString filePath(const QString &name) const;

    [[nodiscard]] static SiteSnapshot take(const Model::MyVorletModel &site,
                                           std::shared_ptr<const Template> siteTemplate);
};

} // namespace Vorlet::Render
