#pragma once

#include <QString>

#include <optional>

namespace Vorlet::Render {

// Names from records (tag keys, slugs) that become file or folder names in a site's public
// folder. They come from imports, other people's sites and the local API, so a name that is
// not one plain path component, or that would replace a page of the site, never becomes a
// file name: the page for it is skipped.
namespace PublicNames {

// "index", "tags", "archive", "archives" and the index pages "page<N>".
bool isReservedTagKey(const QString &key);

// "<key>.html" for a tag page, or nothing for a reserved or unusable key.
std::optional<QString> tagPageFileName(const QString &key);

// The slug as a folder name beside the article folders, or nothing when it is not one plain
// path component, names one of the files or folders the site render makes ("assets",
// "index.html", "page2.html", the feeds, ...) or is an identifier (the name of an article's
// folder).
std::optional<QString> slugFolderName(const QString &slug);

// The address of a tag's page relative to the site's folder: tagPageFileName() as one URL path
// segment ("C#" -> "C%23.html"), or nothing when the tag has no page.
std::optional<QString> tagPageAddress(const QString &key);

// The folder that pages link to for an article, as one URL path segment: its slug folder when
// the slug makes one (slugFolderName()), else the folder named by its identifier.
QString articleFolderAddress(const std::optional<QString> &slug, const QString &id);

} // namespace PublicNames

} // namespace Vorlet::Render
