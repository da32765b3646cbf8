#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Vorlet::Following {

// A feed as our parser reads it: only the fields the followed sites use. All text comes from
// someone else's server and is untrusted (content is HTML of unknown origin).
struct FeedDocument
{
    enum class Kind { Rss, Atom, JsonFeed };

    struct Link // an Atom link
    {
        std::optional<QString> href;
        std::optional<QString> rel;
        friend bool operator==(const Link &, const Link &) = default;
    };

    struct Item
    {
        std::optional<QString> id;      // RSS guid; Atom id; JSON Feed id
        std::optional<QString> title;
        std::optional<QString> link;    // RSS link; JSON Feed url
        QList<Link> links;              // Atom links, in document order
        std::optional<QString> content; // RSS description; Atom content's text; JSON content_html
        std::optional<QDateTime> date;  // RSS pubDate (or dc:date); Atom published; date_published
        friend bool operator==(const Item &, const Item &) = default;
    };

    Kind kind = Kind::Rss;
    std::optional<QString> title;
    std::optional<QString> link;        // RSS channel link; JSON Feed home_page_url
    QList<Link> links;                  // Atom feed links
    std::optional<QString> description; // RSS description; Atom subtitle's text; JSON description
    std::optional<QString> icon;        // JSON Feed icon
    std::optional<QList<Item>> items;   // absent when the feed has no item list at all
    friend bool operator==(const FeedDocument &, const FeedDocument &) = default;

    // Recognises RSS 0.9x/2.0, RDF (RSS 1.0), Atom 1.0 (and 0.3) or JSON Feed 1.x; anything
    // else is a VorletFeedError.
    [[nodiscard]] static Result<FeedDocument> parse(const QByteArray &bytes);

    // A short description for the progress lines: kind, title and number of items.
    QString summary() const;
};

} // namespace Vorlet::Following
