/*
 * Copies template files and folders into place and answers a failed copy as a Result, so a build
 * can stop there. The folder functions share one path: libraryReached() makes the parent of the
 * target, then FolderTree copies or replaces. Template checks come before any file is touched.
 */
#include "sitefiles.h"

#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <platform/foldertree.h>
#include <render/template.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace Vorlet::Render::SiteFiles {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcMyVorlet, "MyVorlet")

static auto missingTemplate()
{
    return fail(VorletError::MissingTemplateError, ErrorCode::NotFound, u"The site's template is missing."_s);
}

Result<> usableTemplate(const Template *siteTemplate)
{
    if (!siteTemplate)
        return missingTemplate();
    if (const std::optional<QString> &problem = siteTemplate->problem())
        return fail(ErrorCode::Parse, *problem); // the page and line, as the template browser shows them
    return {};
}

Result<> copyTemplateSettings(const Model::MyVorletModel &site, const Template *siteTemplate)
{
    // The template has to exist but is not read here: the settings copied are the site's own.
    if (!siteTemplate)
        return missingTemplate();
    const QString source = site.templateSettingsPath();
    const QString target = site.publicTemplateSettingsPath();
    // QFile::copy() does not overwrite, so an old target has to go first; one that stayed would
    // make the copy fail.
    if (QFile::exists(target) && !QFile::remove(target))
        return fail(ErrorCode::Io, u"The old template settings could not be removed."_s, target);
    if (!QFile::copy(source, target))
        return fail(ErrorCode::Io, u"The template settings could not be copied."_s, source + u" -> "_s + target);
    return {};
}

// The folder that holds `target` is made only while the library can be reached: never a
// fallback folder where the library should be.
static Result<> libraryReached(const QString &target)
{
    // Makes the parent, not the target itself: for Public/<id>/assets that is Public/<id>.
    if (!Model::URLUtils::makeFolder(QFileInfo(target).absolutePath()))
        return fail(ErrorCode::Io, u"A folder could not be made: the library cannot be reached."_s, target);
    return {};
}

Result<> copyFolder(const QString &source, const QString &target)
{
    if (Result<> reached = libraryReached(target); !reached)
        return reached;
    return FolderTree::copy(source, target);
}

Result<> replaceFolder(const QString &source, const QString &target)
{
    if (Result<> reached = libraryReached(target); !reached)
        return reached;
    return FolderTree::replace(source, target);
}

Result<> replaceFolderWithLinks(const QString &source, const QString &target)
{
    if (Result<> reached = libraryReached(target); !reached)
        return reached;
    // Linked files share their bytes, so a write in place under one name shows under the other.
    return FolderTree::replace(source, target, FolderTree::Files::Linked);
}

Result<> copyTemplateAssets(const Model::MyVorletModel &site, const Template *siteTemplate)
{
    // Must come first: it also turns away a null template, which the copy below dereferences.
    if (Result<> usable = usableTemplate(siteTemplate); !usable)
        return usable;
    return replaceFolder(siteTemplate->assetsPath(), site.publicAssetsPath());
}

void removeDSStore(const QString &folder, const QString &siteName)
{
    QFile file(QDir(folder).filePath(u".DS_Store"_s));
    if (!file.exists())
        return;
    // A failed removal is logged and not reported to the caller.
    if (file.remove())
        qCInfo(lcMyVorlet, "Removed .DS_Store from vorlet: %s", qUtf8Printable(siteName));
    else
        qCCritical(lcMyVorlet, "Failed to remove .DS_Store file: %s", qUtf8Printable(file.errorString()));
}

} // namespace Vorlet::Render::SiteFiles
