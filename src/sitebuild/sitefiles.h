#pragma once

#include <platform/result.h>

#include <QString>

namespace Vorlet::Model {
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Render {

class Template;

// The copies callers make into a site's public folder before the site render, and the removal
// of a stray Finder file.
namespace SiteFiles {

// The template a build writes with: MissingTemplateError without one, and a Parse error with
// the template's own problem when one of its pages does not parse, before anything is written,
// so that a broken template never leaves a public folder of pages of two builds.
[[nodiscard]] Result<> usableTemplate(const Template *siteTemplate);

// My/<id>/templateSettings.json copied over Public/<id>/templateSettings.json. Needs a
// template (else MissingTemplateError); a missing source is an error.
[[nodiscard]] Result<> copyTemplateSettings(const Model::MyVorletModel &site, const Template *siteTemplate);

// The template's "assets" folder copied over Public/<id>/assets (through replaceFolder()); a
// template that is not usableTemplate() copies nothing.
[[nodiscard]] Result<> copyTemplateAssets(const Model::MyVorletModel &site, const Template *siteTemplate);
// Copies the real files and folders below `source` (links are left out) into `target`.
[[nodiscard]] Result<> copyFolder(const QString &source, const QString &target);
// copyFolder() into a folder beside `target` that then takes its place, so a reader never finds
// a half-made copy (only, for a moment, no folder); a link at `target` is never replaced.
[[nodiscard]] Result<> replaceFolder(const QString &source, const QString &target);
// replaceFolder() whose files are hard links to the source's where the disk allows: a second
// name for the same bytes (an article's slug folder), which takes no space of its own.
[[nodiscard]] Result<> replaceFolderWithLinks(const QString &source, const QString &target);

// Removes ".DS_Store" directly in the folder, when there; logs in the category "MyVorlet".
void removeDSStore(const QString &folder, const QString &siteName);

} // namespace SiteFiles

} // namespace Vorlet::Render
