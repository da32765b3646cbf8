// The page renders of Template: article, index and tag, tags and archive pages.
#include "template.h"

#include "accentcolor.h"
#include "contextkeys.h"
#include "md2html.h"
#include "htmltext.h"
#include "ownsiterecord.h"
#include "sitedocumentrecord.h"
#include "templatefilterextension.h"
#include "tr.h"

#include <model/jsoncoder.h>
#include <templating/environment.h>
#include <templating/filesystemloader.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

using Templating::Value;
using Templating::ValueMap;

// Serves a missing site or site document as well as failed Markdown, so callers can tell these
// cases apart only by the detail text.
static tl::unexpected<Error> renderMarkdownError(const QString &detail)
{
    return fail(VorletError::RenderMarkdownError, ErrorCode::Invalid,
                Tr::tr("The page could not be rendered."), detail);
}

// Templates see what AccentColor::pageSettings makes of the stored settings, not the stored map
// itself.
static Value userSettingsValue(const QMap<QString, QString> &stored)
{
    const QMap<QString, QString> settings = AccentColor::pageSettings(stored);
    ValueMap map;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Dereferences settings without a test, so callers check that the template has settings first.
Value Template::settingsValue() const
{
    ValueMap map;
    for (auto it = settings->cbegin(); it != settings->cend(); ++it) {
        const TemplateSetting &setting = it.value();
        map.insert(it.key(), ValueMap{{u"name"_s, setting.name},
                                      {u"type"_s, setting.type},
                                      {u"defaultValue"_s, setting.defaultValue},
                                      {u"description"_s, setting.description}});
    }
    return map;
}

// The template_settings key is left out altogether when the template has no settings, which is why
// the page renders look it up with find() instead of value(). A missing style hash becomes the
// empty text, so that key is present either way.
ValueMap Template::commonKeys(const QMap<QString, QString> &userSettings) const
{
    ValueMap keys;
    if (settings)
        keys.insert(u"template_settings"_s, settingsValue());
    keys.insert(u"user_settings"_s, userSettingsValue(userSettings));
    keys.insert(u"build_timestamp"_s, QDateTime::currentSecsSinceEpoch());
    keys.insert(u"style_css_sha256"_s, styleCSSHash().value_or(QString()));
    return keys;
}

// The site's snippets, rendered against the page's keys with the engine's own filters only
// and no files to include. A snippet that fails leaves its key without value.
static void addCustomCode(ValueMap &context, const CustomCode &code)
{
    // Copied before the loop, so no snippet sees what another one rendered: the body end snippet
    // cannot print the head snippet's output, whatever the order of the entries.
    const ValueMap pageSoFar = context;
    const Templating::Environment snippets;
    // The members are references into the code argument, so the array must not outlive this call.
    const struct
    {
        const char16_t *key;
        const std::optional<bool> &enabled;
        const std::optional<QString> &code;
    } entries[] = {{u"custom_code_head", code.headEnabled, code.head},
                 {u"custom_code_body_start", code.bodyStartEnabled, code.bodyStart},
                 {u"custom_code_body_end", code.bodyEndEnabled, code.bodyEnd}};
    for (const auto &slot : entries) {
        const QString key = QString::fromUtf16(slot.key);
        // A switch that was not stored counts as off. A slot that is on but has no text is treated
        // like one that is off.
        if (slot.enabled.value_or(false) && slot.code) {
            const Templating::TemplateResult<QString> text = snippets.renderString(*slot.code, pageSoFar, key);
            if (text) {
                context.insert(key, *text);
                continue;
            }
            // On list pages the caller's keys are already in the context, so a value under this
            // key has to be taken out, not just left unset.
            context.remove(key);
            continue;
        }
        // Overwrites a value the caller may have supplied under the same key, so a slot that is
        // off prints nothing.
        context.insert(key, QString());
    }
}

// Builds the environment on the first call and hands the same one to later calls. The once flag
// lets several threads render through one const Template without building it twice, and the
// reference stays good as long as the Template lives.
const Templating::Environment &Template::pages() const
{
    std::call_once(m_pagesOnce, [this] {
        m_pages = std::make_unique<const Templating::Environment>(
            templateFilterExtension(), std::make_shared<Templating::FileSystemLoader>(templatesPath()));
    });
    return *m_pages;
}

// Returns the text of the first parse error, or no value when each page that was looked at parses,
// which includes a folder without pages. Pages are only loaded here, not rendered, so errors that
// depend on the context do not show up.
std::optional<QString> Template::checkPages() const
{
    // Parsed apart from the pages the renders use, which read the files on first use.
    static constexpr int maximumPages = 500;
    const Templating::Environment check(templateFilterExtension(),
                                        std::make_shared<Templating::FileSystemLoader>(templatesPath()));
    QStringList names;
    const QDir root(templatesPath());
    QDirIterator it(templatesPath(), {u"*.html"_s}, QDir::Files, QDirIterator::Subdirectories);
    // Names are taken relative to the templates folder because the loader starts there: a file
    // head.html in the subfolder parts is loaded as "parts/head.html".
    while (it.hasNext() && names.size() < maximumPages)
        names.append(root.relativeFilePath(it.next()));
    // The iterator promises no order. Sorting makes the reported error the same from run to run as
    // long as the page limit is not reached.
    names.sort();
    for (const QString &name : std::as_const(names)) {
        if (const auto parsed = check.load(name); !parsed)
            return parsed.error().toString();
    }
    return std::nullopt;
}

// Final step of the article, index and list renders. The file name is relative to the templates
// folder, and the engine's own error is turned into the program's Error here, so callers deal with
// one error type.
Result<QString> Template::renderPage(const QString &fileName, const ValueMap &context) const
{
    Templating::TemplateResult<QString> html = pages().render(fileName, context);
    if (!html)
        return fail(html.error().toError());
    return std::move(*html);
}

// Checks the content and the site before any template is touched. Unlike the list pages, the
// context comes wholly from the article and its site, with no caller's keys laid over it.
Result<QString> Template::renderArticle(const ArticlePage &article, bool forSimpleHTML) const
{
    // HTML that is already there wins, even when it is empty; the Markdown is converted only when
    // there is none.
    const std::optional<QString> content =
        article.contentHtml ? article.contentHtml : md2html(article.content, article.contentSource);
    if (!content)
        return renderMarkdownError(u"the Markdown of \"%1\" could not be converted"_s.arg(article.title));
    if (!article.site)
        return renderMarkdownError(u"the article \"%1\" has no site"_s.arg(article.title));
    const ArticleSite &site = *article.site;

    ValueMap context;
    context.insert(u"page_description_html"_s, site.aboutHtml ? *site.aboutHtml : descriptionHtml(site.about));
    context.insert(u"vorlet"_s, site.document);
    // A null navigation becomes an empty list, so a template can loop over it without a test.
    context.insert(u"site_navigation"_s, site.navigation.isNull() ? Value(Value::List{}) : site.navigation);
    context.insert(u"has_avatar"_s, site.hasAvatar);
    context.insert(QString::fromUtf16(ContextKeys::hasPodcast), site.hasPodcast);
    context.insert(u"vorlet_ipns"_s, site.ipns);
    // Article pages reach the assets one folder up, while list pages use "./".
    context.insert(u"assets_prefix"_s, u"../"_s);
    const ValueMap common = commonKeys(site.templateSettings);
    if (const Value *settingsKey = common.find(u"template_settings"_s))
        context.insert(u"template_settings"_s, *settingsKey);
    context.insert(u"user_settings"_s, common.value(u"user_settings"_s));
    context.insert(u"article_id"_s, Model::JSONCoder::encodeUuid(article.id));
    context.insert(u"article"_s, article.publicArticle);
    context.insert(u"article_type"_s, article.isPage ? 1 : 0);
    context.insert(u"article_title"_s, article.title);
    context.insert(u"article_summary"_s, article.summary.value_or(QString()));
    context.insert(u"page_title"_s, article.title);
    context.insert(u"content_html"_s, *content);
    // The hero picture is shown once: not as a figure when the text shows it already.
    const Templating::Value *hero =
        article.publicArticle.kind() == Templating::Value::Kind::Map ? article.publicArticle.toMap().find(u"heroImageFilename"_s)
                                                                      : nullptr;
    // hero points into article.publicArticle and is null when that is not a map or has no such
    // key. The result is then false, as it is for a value that is not a string.
    context.insert(u"hero_in_content"_s, hero && hero->isString() && htmlShowsPicture(*content, hero->toString()));
    context.insert(u"build_timestamp"_s, common.value(u"build_timestamp"_s));
    context.insert(u"style_css_sha256"_s, common.value(u"style_css_sha256"_s));
    context.insert(u"current_item_type"_s, u"blog"_s);
    // The post's picture, else the site's avatar when it has one.
    if (article.heroImageURL)
        context.insert(u"social_image_url"_s, *article.heroImageURL);
    else if (site.hasAvatar)
        context.insert(u"social_image_url"_s, site.publicAvatarURL);
    // Has to follow the last insert, because a snippet sees only the keys present at this point.
    // The key social_image_url is missing when there is neither a hero picture nor an avatar.
    addCustomCode(context, site.customCode);

    return renderPage(forSimpleHTML ? u"simple.html"_s : u"blog.html"_s, context);
}

// A missing value, or one that is not an integer, counts as page 1; even the text "3" does.
static qint64 pageNumber(const Value &value)
{
    return value.kind() == Value::Kind::Int ? value.toInt() : 1;
}

// Page 1 of 3 gives "page2.html" and page 3 of 3 gives nothing. With both values missing the test
// is 1 < 1, so a list without paging gets no link.
std::optional<QString> Template::nextPageName(const Value &page, const Value &pages)
{
    const qint64 current = pageNumber(page);
    if (current < pageNumber(pages))
        return u"page"_s + QString::number(current + 1) + u".html"_s;
    return std::nullopt;
}

// Page 3 gives "page2.html" and page 2 gives "page1.html", not the index. Page 1, zero and
// negative numbers give nothing.
std::optional<QString> Template::previousPageName(const Value &page)
{
    const qint64 current = pageNumber(page);
    if (current >= 2)
        return u"page"_s + QString::number(current - 1) + u".html"_s;
    return std::nullopt;
}

// The site document and the own site that index and list pages need of their caller.
struct ListPageSite
{
    const SiteDocumentRecord *document = nullptr;
    const OwnSiteRecord *site = nullptr;
};

// On success both pointers are set, so callers use them without a test. When both records are
// missing, the error names "vorlet", which is tested first.
static Result<ListPageSite> listPageSite(const ValueMap &context)
{
    ListPageSite result{SiteDocumentRecord::from(context.value(u"vorlet"_s)),
                        OwnSiteRecord::from(context.value(u"my_vorlet"_s))};
    if (!result.document)
        return renderMarkdownError(u"the page has no site document \"vorlet\""_s);
    if (!result.site)
        return renderMarkdownError(u"the page has no site \"my_vorlet\""_s);
    return result;
}

// The caller's keys replace the renderer's, then the custom code comes last.
static void addCallerKeys(ValueMap &page, const ValueMap &caller, const CustomCode &code)
{
    // The order matters: with the snippets rendered first they would see the renderer's page_title
    // instead of the caller's, and the caller's keys could replace the custom code.
    for (const auto &[key, value] : caller.entries())
        page.insert(key, value);
    addCustomCode(page, code);
}

// Dereferences both records unchecked, so listPageSite must have succeeded on the same map before,
// as it has in renderIndex and renderListPage.
ValueMap Template::listPageKeys(const ValueMap &caller, const QString &pageTitle) const
{
    const SiteDocumentRecord *document = SiteDocumentRecord::from(caller.value(u"vorlet"_s));
    const OwnSiteRecord *site = OwnSiteRecord::from(caller.value(u"my_vorlet"_s));
    const QString about = document->about();
    const ValueMap common = commonKeys(site->templateSettings());

    ValueMap keys;
    keys.insert(u"assets_prefix"_s, u"./"_s);
    if (const Value *settingsKey = common.find(u"template_settings"_s))
        keys.insert(u"template_settings"_s, *settingsKey);
    keys.insert(u"user_settings"_s, common.value(u"user_settings"_s));
    keys.insert(u"page_title"_s, pageTitle);
    keys.insert(u"page_description"_s, about);
    keys.insert(u"page_description_html"_s, descriptionHtml(about));
    keys.insert(u"articles"_s, caller.contains(u"articles"_s) ? caller.value(u"articles"_s) : Value(Value::List{}));
    keys.insert(u"build_timestamp"_s, common.value(u"build_timestamp"_s));
    keys.insert(u"style_css_sha256"_s, common.value(u"style_css_sha256"_s));
    return keys;
}

// Renders one page of a paged list. For page 2 of 3 the context gets next_page "page3.html" and
// previous_page "page1.html".
Result<QString> Template::renderIndex(const ValueMap &caller) const
{
    const Result<ListPageSite> site = listPageSite(caller);
    if (!site)
        return fail(site.error());
    const Value page = caller.value(u"page"_s);
    const Value pages = caller.value(u"pages"_s);

    ValueMap context = listPageKeys(caller, site->document->name());
    context.insert(u"current_item_type"_s,
                   caller.contains(u"current_item_type"_s) ? caller.value(u"current_item_type"_s) : Value(u"index"_s));
    // The defaults stand in only for missing keys; a value the caller gives is passed on as it is.
    context.insert(u"current_page"_s, caller.contains(u"page"_s) ? page : Value(1));
    context.insert(u"total_pages"_s, caller.contains(u"pages"_s) ? pages : Value(1));
    // On the last page the key is not set at all, and likewise previous_page on the first, so a
    // template tests whether the key is there.
    if (const std::optional<QString> next = nextPageName(page, pages))
        context.insert(u"next_page"_s, *next);
    if (const std::optional<QString> previous = previousPageName(page))
        context.insert(u"previous_page"_s, *previous);
    addCallerKeys(context, caller, site->site->customCode());
    return renderPage(u"index.html"_s, context);
}

// Common body of the tags and archive pages. A site called "Notes" gets the title "Notes - Tags".
// Both kind and title are set before the caller's keys, so a caller that brings current_item_type
// or page_title replaces them.
Result<QString> Template::renderListPage(const ValueMap &caller, const QString &kind,
                                         const QString &titleSuffix, const QString &fileName) const
{
    const Result<ListPageSite> site = listPageSite(caller);
    if (!site)
        return fail(site.error());
    ValueMap context = listPageKeys(caller, site->document->name() + titleSuffix);
    context.insert(u"current_item_type"_s, kind);
    addCallerKeys(context, caller, site->site->customCode());
    return renderPage(fileName, context);
}

Result<QString> Template::renderTags(const ValueMap &context) const
{
    return renderListPage(context, u"tags"_s, u" - Tags"_s, u"tags.html"_s);
}

Result<QString> Template::renderArchive(const ValueMap &context) const
{
    return renderListPage(context, u"archive"_s, u" - Archive"_s, u"archive.html"_s);
}

} // namespace Vorlet::Render
