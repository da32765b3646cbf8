#pragma once

// Reads a rendered site's public folder as a browser and a gateway read it, and lists what does
// not resolve. A page's reference is followed when it is relative (to the page or to the site's
// root) or an absolute address under one of the site's own addresses (its domain, its IPNS name at
// a gateway): the fragment and the query are dropped, the path percent-decoded as a gateway
// decodes it, and the result must be a file of the folder, or a folder holding "index.html".
// Other addresses (other sites, mail) are left alone. Feeds must be well-formed RSS 2.0 with the
// elements readers need; their item links and enclosures must resolve in the same way.

#include <render/htmltree.h>

#include <gumbo.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>

namespace LinkCheck {

// The site's public folder and the absolute addresses at which it is published ("https://host/").
struct Site
{
    QString folder;
    QStringList bases;
};

// A reference with its fragment and query dropped and its path decoded; `root` tells whether it
// starts at the site's root. Nothing for an address that is not the site's.
struct Target
{
    QString path;
    bool root = false;
};

// The path as a gateway reads it: every "%" with two hexadecimal digits is the byte they name,
// a "%" without them stays itself; the bytes are UTF-8.
inline QString decodedPath(const QString &path)
{
    const QByteArray bytes = path.toUtf8();
    QByteArray decoded;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto hex = [&](qsizetype at) { return at < bytes.size() && std::isxdigit(static_cast<unsigned char>(bytes[at])); };
        if (bytes[i] == '%' && hex(i + 1) && hex(i + 2)) {
            decoded.append(char(bytes.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            decoded.append(bytes[i]);
        }
    }
    return QString::fromUtf8(decoded);
}

inline std::optional<Target> siteTarget(const Site &site, QString reference)
{
    reference = reference.trimmed();
    if (reference.isEmpty() || reference.startsWith(u'#'))
        return std::nullopt; // the page itself
    if (const qsizetype hash = reference.indexOf(u'#'); hash >= 0)
        reference.truncate(hash);
    if (const qsizetype query = reference.indexOf(u'?'); query >= 0)
        reference.truncate(query);
    for (const QString &base : site.bases) {
        if (reference.startsWith(base, Qt::CaseInsensitive))
            return Target{decodedPath(reference.mid(base.size())), true};
    }
    // A scheme ("https:", "mailto:", "ipns:") or a host ("//host") names another site.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(reference).hasMatch() || reference.startsWith(QStringLiteral("//")))
        return std::nullopt;
    if (reference.startsWith(u'/'))
        return Target{decodedPath(reference.mid(1)), true};
    return Target{decodedPath(reference), false};
}

// Empty when `reference`, written in the file `from`, names a file of the site (or an address
// that is not the site's); else why it does not.
inline QString problem(const Site &site, const QString &from, const QString &reference)
{
    const std::optional<Target> target = siteTarget(site, reference);
    if (!target)
        return {};
    const QString start = target->root ? site.folder : QFileInfo(from).absolutePath();
    const QString path = QDir::cleanPath(start + u'/' + target->path);
    const QString folder = QDir::cleanPath(site.folder);
    if (path != folder && !path.startsWith(folder + u'/'))
        return QStringLiteral("leaves the site's folder");
    const QFileInfo info(path);
    if (info.isDir())
        return QFileInfo(path + QStringLiteral("/index.html")).isFile() ? QString() : QStringLiteral("a folder without index.html");
    return info.isFile() ? QString() : QStringLiteral("no such file: ") + QDir(folder).relativeFilePath(path);
}

// The addresses of a page that a browser fetches or follows, and the sharing picture and
// address a link preview fetches (og:image, og:url, twitter:image).
inline void walk(const GumboNode *node, const std::function<void(const QString &reference)> &visit)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return;
    const GumboElement &element = node->v.element;
    const auto value = [&element](const char *name) -> std::optional<QString> {
        const GumboAttribute *attribute = gumbo_get_attribute(&element.attributes, name);
        return attribute ? std::optional(QString::fromUtf8(attribute->value)) : std::nullopt;
    };
    if (element.tag == GUMBO_TAG_META) {
        static const QStringList previews{QStringLiteral("og:image"), QStringLiteral("og:url"), QStringLiteral("twitter:image")};
        const QString kind = value("property").value_or(value("name").value_or(QString()));
        if (previews.contains(kind))
            visit(value("content").value_or(QString()));
    }
    for (const char *name : {"href", "src", "poster"}) {
        if (const std::optional<QString> reference = value(name))
            visit(*reference);
    }
    for (unsigned i = 0; i < element.children.length; ++i)
        walk(static_cast<const GumboNode *>(element.children.data[i]), visit);
}

// "page: reference (why)" for every reference of every page of the site that does not resolve;
// `checked` counts the references that were the site's own.
inline QStringList brokenLinks(const Site &site, int *checked = nullptr)
{
    QStringList broken;
    int count = 0;
    QDirIterator pages(site.folder, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
    while (pages.hasNext()) {
        const QString page = pages.next();
        QFile file(page);
        if (!file.open(QIODevice::ReadOnly)) {
            broken.append(page + QStringLiteral(": unreadable"));
            continue;
        }
        const std::unique_ptr<Vorlet::Render::HtmlTree> tree = Vorlet::Render::HtmlTree::parse(file.readAll());
        if (!tree) {
            broken.append(page + QStringLiteral(": does not parse"));
            continue;
        }
        walk(tree->root(), [&](const QString &reference) {
            if (!siteTarget(site, reference))
                return;
            ++count;
            const QString why = problem(site, page, reference);
            if (!why.isEmpty())
                broken.append(QDir(site.folder).relativeFilePath(page) + QStringLiteral(": ") + reference + QStringLiteral(" (") + why + u')');
        });
    }
    if (checked)
        *checked = count;
    return broken;
}

// What a feed reader needs of an RSS 2.0 file: it is well-formed, its channel has a title, a
// link and a description, every item a title or a description, and every item's link and
// enclosure names a file of the site (an enclosure with its length and type). `items` and
// `enclosures` count what was read.
inline QStringList feedProblems(const Site &site, const QString &feed, int *items = nullptr, int *enclosures = nullptr)
{
    QFile file(feed);
    if (!file.open(QIODevice::ReadOnly))
        return {QFileInfo(feed).fileName() + QStringLiteral(": missing")};
    const QString name = QFileInfo(feed).fileName();
    QStringList problems;
    QXmlStreamReader xml(&file);
    QStringList path;
    bool rssVersion = false;
    QSet<QString> channelFields;
    QSet<QString> itemFields;
    int itemCount = 0;
    int enclosureCount = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString element = xml.qualifiedName().toString();
            path.append(element);
            if (path.size() == 1)
                rssVersion = element == QStringLiteral("rss") && xml.attributes().value(QStringLiteral("version")) == QStringLiteral("2.0");
            if (path.size() == 3 && path.at(1) == QStringLiteral("channel")) {
                if (element == QStringLiteral("item")) {
                    itemFields.clear();
                    ++itemCount;
                } else {
                    channelFields.insert(element);
                }
            }
            if (path.size() == 4 && path.at(2) == QStringLiteral("item")) {
                itemFields.insert(element);
                if (element == QStringLiteral("enclosure")) {
                    ++enclosureCount;
                    const QXmlStreamAttributes attributes = xml.attributes();
                    const QString url = attributes.value(QStringLiteral("url")).toString();
                    if (!url.startsWith(QStringLiteral("https://")) || !siteTarget(site, url))
                        problems.append(name + QStringLiteral(": enclosure not on the site: ") + url);
                    else if (const QString why = problem(site, site.folder + QStringLiteral("/") + name, url); !why.isEmpty())
                        problems.append(name + QStringLiteral(": enclosure ") + url + QStringLiteral(" (") + why + u')');
                    if (attributes.value(QStringLiteral("length")).isEmpty() || attributes.value(QStringLiteral("type")).isEmpty())
                        problems.append(name + QStringLiteral(": enclosure without length or type: ") + url);
                }
                if (element == QStringLiteral("link")) {
                    const QString link = xml.readElementText();
                    path.removeLast();
                    if (!siteTarget(site, link))
                        problems.append(name + QStringLiteral(": item link not on the site: ") + link);
                    else if (const QString why = problem(site, site.folder + QStringLiteral("/") + name, link); !why.isEmpty())
                        problems.append(name + QStringLiteral(": item link ") + link + QStringLiteral(" (") + why + u')');
                }
            }
        } else if (xml.isEndElement()) {
            if (path.size() == 3 && path.last() == QStringLiteral("item") && !itemFields.contains(QStringLiteral("title"))
                && !itemFields.contains(QStringLiteral("description")))
                problems.append(name + QStringLiteral(": an item without title and description"));
            path.removeLast();
        }
    }
    if (xml.hasError())
        problems.append(name + QStringLiteral(": not well-formed: ") + xml.errorString());
    if (!rssVersion)
        problems.append(name + QStringLiteral(": no <rss version=\"2.0\">"));
    for (const QString &required : {QStringLiteral("title"), QStringLiteral("link"), QStringLiteral("description")}) {
        if (!channelFields.contains(required))
            problems.append(name + QStringLiteral(": the channel has no ") + required);
    }
    if (items)
        *items = itemCount;
    if (enclosures)
        *enclosures = enclosureCount;
    return problems;
}

} // namespace LinkCheck
