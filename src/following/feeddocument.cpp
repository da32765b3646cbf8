/*
 * Reads the bytes of a feed into a FeedDocument. parse() looks at the first significant byte and
 * hands JSON to parseJson() and the rest to parseXml(), which picks the RSS or the Atom walk by
 * the root element. The XML walks share one reader and one rule: a function that reads an element
 * starts on its start tag and returns once the matching end tag has been read, so the loop above
 * it goes on with the next sibling. Errors stay in the reader and are checked at the end of
 * parseXml(), which then drops whatever was filled in.
 */
#include "feeddocument.h"

#include "feeddate.h"
#include "htmldocument.h"
#include "tr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamEntityResolver>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

namespace {

// Elements are told apart by these exact strings, not by prefixes, so a feed may bind any prefix
// to them.
const QString atomNamespace = u"http://www.w3.org/2005/Atom"_s;
const QString atom03Namespace = u"http://purl.org/atom/ns#"_s;
const QString rdfNamespace = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#"_s;
const QString dublinCoreNamespace = u"http://purl.org/dc/elements/1.1/"_s;

// Feeds in the wild use HTML's named entities without declaring them; gumbo knows them all.
class HtmlEntityResolver final : public QXmlStreamEntityResolver
{
public:
    QString resolveUndeclaredEntity(const QString &name) override
    {
        // An unknown name gives a null string, which tells the reader that the entity stays
        // unresolved.
        return HtmlDocument::namedCharacter(name).value_or(QString());
    }
};

// Both parsers refuse through here, so the message is the same and only the detail tells the
// cause.
tl::unexpected<Error> notAFeed(const QString &detail)
{
    return fail(VorletError::VorletFeedError, ErrorCode::Parse, Tr::tr("This is not a feed that can be read."),
                detail);
}

// An element of RSS itself: no namespace, or one of the RSS namespaces (RSS 1.0 and 0.90 put
// their elements in one); elements of extensions (atom:link, media:title, ...) are not.
bool isRssElement(const QXmlStreamReader &xml, QStringView name)
{
    if (xml.name() != name)
        return false;
    const QStringView ns = xml.namespaceUri();
    return ns.isEmpty() || ns == u"http://purl.org/rss/1.0/" || ns == u"http://my.netscape.com/rdf/simple/0.9/"
        || ns == u"http://backend.userland.com/rss2" || ns == u"http://backend.userland.com/rss";
}

bool isAtomElement(const QXmlStreamReader &xml, QStringView name)
{
    return xml.name() == name && (xml.namespaceUri() == atomNamespace || xml.namespaceUri() == atom03Namespace);
}

// Feeds nest a handful of levels. Markup inside a feed that nests deeper than this is refused
// as a whole, and every walk below is a loop, so no nesting can exhaust the stack.
constexpr int maxNesting = 256;

// Counts the nesting below the element being read; false (with the reader stopped by an error)
// when it goes deeper than maxNesting.
class Nesting final
{
public:
    explicit Nesting(QXmlStreamReader &xml) : m_xml(xml) {}
    bool enter()
    {
        // A 257th level raises an error, after which atEnd() is true and the loops of the callers
        // end by themselves.
        if (++m_depth <= maxNesting)
            return true;
        m_xml.raiseError(u"the elements nest more than %1 levels deep"_s.arg(maxNesting));
        return false;
    }
    // False at the end of the element where the walk began.
    bool leave() { return m_depth-- > 0; }

private:
    QXmlStreamReader &m_xml;
    // Open elements below the start: a child takes it from 0 to 1 and its end tag back to 0, so
    // the next end tag finds 0 and must belong to the element where the walk began.
    int m_depth = 0;
};

// The text of the current element and of all elements inside it, as readElementText() with
// IncludeChildElements gives it, read without recursion.
QString elementText(QXmlStreamReader &xml)
{
    QString text;
    Nesting nesting(xml);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
        // CDATA arrives as Characters too, so escaped and CDATA-wrapped HTML come out the same.
        case QXmlStreamReader::EntityReference:
            text += xml.text();
            break;
        case QXmlStreamReader::StartElement:
            if (!nesting.enter())
                return text;
            break;
        case QXmlStreamReader::EndElement:
            if (!nesting.leave())
                return text;
            break;
        default:
            break;
        }
    }
    return text;
}

// Reads past the end of the current element under the same nesting limit.
void skipElement(QXmlStreamReader &xml)
{
    // Needed for unknown elements: without it the caller's readNextStartElement() would step into
    // their children and could take a nested title for the item's own.
    Nesting nesting(xml);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!nesting.enter())
                return;
            break;
        case QXmlStreamReader::EndElement:
            if (!nesting.leave())
                return;
            break;
        default:
            break;
        }
    }
}

// The markup inside the current element, written out again (Atom's xhtml text constructs).
QString innerMarkup(QXmlStreamReader &xml)
{
    QString out;
    QXmlStreamWriter writer(&out);
    Nesting nesting(xml);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!nesting.enter())
                return out;
            // Only local names are written, so "xhtml:p" comes out as "p", the form HTML uses.
            // Namespace declarations are not among the attributes and vanish.
            writer.writeStartElement(xml.name().toString());
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                writer.writeAttribute(attribute.name().toString(), attribute.value().toString());
            break;
        case QXmlStreamReader::EndElement:
            if (!nesting.leave())
                return out;
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            // writeCharacters() escapes again what the reader decoded: "&lt;" was read as "<" and
            // must not turn into markup.
            writer.writeCharacters(xml.text().toString());
            break;
        case QXmlStreamReader::EntityReference:
            writer.writeCharacters(xml.text().toString());
            break;
        default:
            break;
        }
    }
    return out;
}

// An Atom text construct: plain or escaped HTML as its text, xhtml as the markup inside its div.
QString atomText(QXmlStreamReader &xml)
{
    // The type must be looked at before the text is read, as both readers below move off the start
    // tag.
    if (xml.attributes().value(u"type"_s) != u"xhtml")
        return elementText(xml);
    QString markup = innerMarkup(xml).trimmed();
    // In "<div><p>Hi</p></div>" (20 characters) open is 4, so mid(5, 9) leaves "<p>Hi</p>"; the 6
    // is the length of "</div>". The first ">" does end the start tag, because the writer escapes
    // that character inside attribute values.
    if (markup.startsWith(u"<div"_s) && markup.endsWith(u"</div>"_s)) {
        const qsizetype open = markup.indexOf(u'>');
        markup = markup.mid(open + 1, markup.size() - open - 1 - 6);
    }
    return markup;
}

FeedDocument::Link atomLink(const QXmlStreamReader &xml)
{
    FeedDocument::Link link;
    const QXmlStreamAttributes attributes = xml.attributes();
    if (attributes.hasAttribute(u"href"_s))
        link.href = attributes.value(u"href"_s).toString();
    if (attributes.hasAttribute(u"rel"_s))
        link.rel = attributes.value(u"rel"_s).toString();
    return link;
}

// The item list comes into being with its first item: a feed without items has none.
void appendItem(FeedDocument &feed, FeedDocument::Item item)
{
    if (!feed.items)
        feed.items.emplace();
    feed.items->append(std::move(item));
}

// A field that occurs twice keeps the last value. The description is left as it is, while title,
// link and id lose the line breaks and indentation around them.
FeedDocument::Item rssItem(QXmlStreamReader &xml)
{
    FeedDocument::Item item;
    std::optional<QDateTime> dcDate;
    while (xml.readNextStartElement()) {
        if (isRssElement(xml, u"title"))
            item.title = elementText(xml).trimmed();
        else if (isRssElement(xml, u"link"))
            item.link = elementText(xml).trimmed();
        else if (isRssElement(xml, u"description"))
            item.content = elementText(xml);
        else if (isRssElement(xml, u"guid"))
            item.id = elementText(xml).trimmed();
        else if (isRssElement(xml, u"pubDate"))
            item.date = FeedDate::fromRfc822OrRfc3339(elementText(xml));
        else if (xml.name() == u"date" && xml.namespaceUri() == dublinCoreNamespace)
            dcDate = FeedDate::fromRfc3339OrRfc822(elementText(xml));
        else
            skipElement(xml);
    }
    // pubDate wins wherever it stands; dc:date fills in when pubDate is missing or cannot be read
    // as a date.
    if (!item.date)
        item.date = dcDate;
    return item;
}

// The channel's own fields; RSS 2.0 puts the items inside it, RDF beside it.
void rssChannel(QXmlStreamReader &xml, FeedDocument &feed)
{
    while (xml.readNextStartElement()) {
        if (isRssElement(xml, u"title"))
            feed.title = elementText(xml).trimmed();
        else if (isRssElement(xml, u"link"))
            feed.link = elementText(xml).trimmed();
        else if (isRssElement(xml, u"description"))
            feed.description = elementText(xml);
        else if (isRssElement(xml, u"item")) {
            appendItem(feed, rssItem(xml));
        } else
            skipElement(xml);
    }
}

// Serves both layouts: RSS 2.0 items come in through rssChannel(), RDF items through the branch
// here, and both end in the same list.
void rssRoot(QXmlStreamReader &xml, FeedDocument &feed)
{
    while (xml.readNextStartElement()) {
        if (isRssElement(xml, u"channel"))
            rssChannel(xml, feed);
        else if (isRssElement(xml, u"item")) {
            appendItem(feed, rssItem(xml));
        } else
            skipElement(xml);
    }
}

FeedDocument::Item atomEntry(QXmlStreamReader &xml)
{
    FeedDocument::Item item;
    std::optional<QDateTime> issued;
    while (xml.readNextStartElement()) {
        if (isAtomElement(xml, u"title"))
            item.title = atomText(xml).trimmed();
        else if (isAtomElement(xml, u"link")) {
            // The link's data are attributes, so they are taken while the reader stands on the
            // start tag; skipElement() then moves past the end, even for an empty element, which
            // yields an end tag as well.
            item.links.append(atomLink(xml));
            skipElement(xml);
        } else if (isAtomElement(xml, u"content"))
            item.content = atomText(xml);
        else if (isAtomElement(xml, u"id"))
            item.id = elementText(xml).trimmed();
        else if (isAtomElement(xml, u"published"))
            item.date = FeedDate::fromRfc3339(elementText(xml));
        else if (isAtomElement(xml, u"issued")) // Atom 0.3
            issued = FeedDate::fromRfc3339(elementText(xml));
        else
            skipElement(xml);
    }
    // published wins over issued, whatever their order in the entry.
    if (!item.date)
        item.date = issued;
    return item;
}

void atomFeed(QXmlStreamReader &xml, FeedDocument &feed)
{
    while (xml.readNextStartElement()) {
        if (isAtomElement(xml, u"title"))
            feed.title = atomText(xml).trimmed();
        else if (isAtomElement(xml, u"subtitle") || isAtomElement(xml, u"tagline"))
            feed.description = atomText(xml);
        else if (isAtomElement(xml, u"link")) {
            feed.links.append(atomLink(xml));
            skipElement(xml);
        } else if (isAtomElement(xml, u"entry")) {
            appendItem(feed, atomEntry(xml));
        } else
            skipElement(xml);
    }
}

Result<FeedDocument> parseXml(const QByteArray &bytes)
{
    // Declared before the reader, which keeps a pointer to it without owning it, so that it is
    // destroyed after the reader.
    HtmlEntityResolver entities;
    QXmlStreamReader xml(bytes);
    xml.setEntityResolver(&entities);
    FeedDocument feed;
    if (!xml.readNextStartElement())
        return notAFeed(xml.hasError() ? xml.errorString() : u"no root element"_s);
    if (xml.name() == u"rss" && xml.namespaceUri().isEmpty()) {
        feed.kind = FeedDocument::Kind::Rss;
        rssRoot(xml, feed);
    } else if (xml.name() == u"RDF" && xml.namespaceUri() == rdfNamespace) {
        feed.kind = FeedDocument::Kind::Rss;
        rssRoot(xml, feed);
    } else if (isAtomElement(xml, u"feed")) {
        feed.kind = FeedDocument::Kind::Atom;
        atomFeed(xml, feed);
    } else {
        return notAFeed(u"the root element is <"_s + xml.qualifiedName().toString() + u'>');
    }
    // The walks end quietly on an error, so without this test a feed cut off after its third item
    // would pass as a whole one with three.
    if (xml.hasError())
        return notAFeed(u"line "_s + QString::number(xml.lineNumber()) + u": "_s + xml.errorString());
    return feed;
}

// A key that is missing, null or of another type counts as absent; an empty string is kept as a
// value.
std::optional<QString> jsonText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

Result<FeedDocument> parseJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (!json.isObject())
        return notAFeed(error.error != QJsonParseError::NoError ? error.errorString() : u"not a JSON object"_s);
    const QJsonObject root = json.object();
    const QString version = root.value(u"version"_s).toString();
    // Any JSON object can reach this point; the version address is what marks a JSON Feed. A
    // version that is no string reads as empty and is refused.
    if (!version.startsWith(u"https://jsonfeed.org/version/"_s) && !version.startsWith(u"http://jsonfeed.org/version/"_s))
        return notAFeed(u"not a JSON Feed (version \""_s + version + u"\")"_s);
    FeedDocument feed;
    feed.kind = FeedDocument::Kind::JsonFeed;
    feed.title = jsonText(root, u"title"_s);
    feed.link = jsonText(root, u"home_page_url"_s);
    feed.description = jsonText(root, u"description"_s);
    feed.icon = jsonText(root, u"icon"_s);
    // An empty array gives an empty list, whereas a missing or non-array "items" leaves the list
    // absent. The XML walks never give an empty list, as theirs starts with an item.
    if (root.value(u"items"_s).isArray()) {
        feed.items.emplace();
        for (const QJsonValue &value : root.value(u"items"_s).toArray()) {
            // A value that is no object turns into an empty one, and so into an item with no
            // fields.
            const QJsonObject object = value.toObject();
            FeedDocument::Item item;
            const QJsonValue id = object.value(u"id"_s);
            if (id.isString())
                item.id = id.toString();
            else if (id.isDouble()) // version 1.0 feeds sometimes number their items
                item.id = QString::number(id.toInteger());
            item.link = jsonText(object, u"url"_s);
            item.title = jsonText(object, u"title"_s);
            item.content = jsonText(object, u"content_html"_s);
            if (const std::optional<QString> date = jsonText(object, u"date_published"_s))
                item.date = FeedDate::fromRfc3339(*date);
            feed.items->append(item);
        }
    }
    return feed;
}

} // namespace

Result<FeedDocument> FeedDocument::parse(const QByteArray &bytes)
{
    // Byte order mark and white space are skipped only for this peek; the parsers get the bytes
    // whole.
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < bytes.size() && QChar::isSpace(uchar(bytes.at(start))))
        ++start;
    if (start < bytes.size() && bytes.at(start) == '{')
        return parseJson(bytes);
    return parseXml(bytes);
}

QString FeedDocument::summary() const
{
    const QString kindName = kind == Kind::Rss ? u"RSS"_s : kind == Kind::Atom ? u"Atom"_s : u"JSON Feed"_s;
    return kindName + u" feed \""_s + title.value_or(QString()) + u"\" with "_s
        + (items ? QString::number(items->size()) + u" items"_s : u"no item list"_s);
}

} // namespace Vorlet::Following
