#pragma once

#include "articlepage.h"

#include <templating/value.h>
#include <templating/valuemap.h>

#include <QList>

#include <memory>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
struct NavigationItem;
struct PublicArticleModel;
struct PublicVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Render {

// The site library's records as page templates read them, fields under their own names and
// absent optionals left out. Gathered on the thread that owns the site, so renders on other
// threads never read live models.
namespace PageData {

Templating::ValueMap articleFields(const Model::PublicArticleModel &article);
Templating::ValueMap siteDocumentFields(const Model::PublicVorletModel &site);
// The same with the fields of the site's articles made already, one for each, in its order.
Templating::ValueMap siteDocumentFields(const Model::PublicVorletModel &site, Templating::Value::List articles);
Templating::Value navigation(const QList<Model::NavigationItem> &items);
// "vorlet" of index, tag, tags and archive pages.
Templating::Value siteDocument(const Model::PublicVorletModel &site);
Templating::Value siteDocument(const Model::PublicVorletModel &site, Templating::Value::List articles);
// "my_vorlet": the site's stored fields (its service credentials left out), the values it
// chose for its template's settings and its custom code.
Templating::Value ownSite(const Model::MyVorletModel &site);
// What every article page of the site reads of it. It looks at all of the site's articles, so
// a rebuild gathers it once and gives it to articlePage(article, site).
std::shared_ptr<const ArticleSite> articleSite(const Model::MyVorletModel &site);
// Everything an article page reads of the article and its site. An article taken over from
// another site (aggregated, with an original site) has its Markdown rendered without raw HTML.
// An article without site gets a page without site, public record and hero image.
ArticlePage articlePage(const Model::MyArticleModel &article);
// The same with the site part gathered beforehand by articleSite() for the article's site.
ArticlePage articlePage(const Model::MyArticleModel &article, std::shared_ptr<const ArticleSite> site);

} // namespace PageData

} // namespace Vorlet::Render
