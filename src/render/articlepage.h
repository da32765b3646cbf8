#pragma once

#include "customcode.h"
#include "md2html.h"

#include <templating/value.h>

#include <QMap>
#include <QUuid>

#include <memory>
#include <optional>

namespace Vorlet::Render {

// What an article page reads of the article's site, gathered on the site's thread.
struct ArticleSite
{
    Templating::Value document;   // "vorlet": a SiteDocumentRecord with an empty article list
    Templating::Value navigation; // list of navigation entries
    QString about;
    // "about" as the pages show it (descriptionHtml()), when it was converted once for many pages.
    std::optional<QString> aboutHtml;
    QString ipns;
    bool hasAvatar = false;
    bool hasPodcast = false; // some article of the site has an audio file
    QString publicAvatarURL;
    QMap<QString, QString> templateSettings; // the values the site chose
    CustomCode customCode;
};

// What an article page reads of its article, gathered on the site's thread.
struct ArticlePage
{
    QUuid id;
    QString title;
    std::optional<QString> summary;
    QString content; // Markdown
    // The content converted by md2html(), when the caller converted it once for both pages.
    std::optional<QString> contentHtml;
    bool isPage = false; // a page rather than a blog post (absent counts as blog)
    Templating::Value publicArticle; // "article": the article's public record
    std::optional<QString> heroImageURL;
    // Articles taken over from other people's sites do not get raw HTML through.
    MarkdownSource contentSource = MarkdownSource::Own;
    std::shared_ptr<const ArticleSite> site; // none: the page cannot be rendered
};

} // namespace Vorlet::Render
