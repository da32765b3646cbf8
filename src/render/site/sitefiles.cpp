/*
 * Puts a template's settings and assets into a site's public folder. The assets folder is first
 * copied in full under a temporary name beside the target and only then takes its place, so a
 * failed copy leaves the published folder as it was. Failed file operations come back as errors
 * naming the path, except for the .DS_Store removal, whose failure is only logged.
 */
#include "sitefiles.h"

#include <model/myvorletmodel.h>
#include <render/template.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QUuid>

namespace Vorlet::Render::SiteFiles {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcMyVorlet, "MyVorlet")

static auto missingTemplate()
{
    return fail(VorletError::MissingTemplateError, ErrorCode::NotFound, u"The site's template is missing."_s);
}

Result<> copyTemplateSettings(const Model::MyVorletModel &site, const Template *siteTemplate)
{
    if (!siteTemplate)
        return missingTemplate();
    const QString source = site.templateSettingsPath();
    const QString target = site.publicTemplateSettingsPath();
    // QFile::copy() does not overwrite, so an earlier copy has to go first.
    if (QFile::exists(target) && !QFile::remove(target))
        return fail(ErrorCode::Io, u"The old template settings could not be removed."_s, target);
    if (!QFile::copy(source, target))
        return fail(ErrorCode::Io, u"The template settings could not be copied."_s, source + u" -> "_s + target);
    return {};
}

// Stops at the first failure and leaves what was copied so far, so cleaning up is the caller's
// part. A file already present at its destination is such a failure.
Result<> copyFolder(const QString &source, const QString &target)
{
    const QDir from(source);
    if (!from.exists())
        return fail(ErrorCode::NotFound, u"A folder to copy is missing."_s, source);
    if (!QDir().mkpath(target))
        return fail(ErrorCode::Io, u"A folder could not be created."_s, target);
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // With source /a/assets, the entry /a/assets/css/x.css has the relative path css/x.css and
        // lands in target/css/x.css.
        const QString destination = QDir(target).filePath(from.relativeFilePath(path));
        // Tested before isDir(), which follows links: a link to a folder would otherwise count as
        // a folder.
        if (info.isSymLink())
            continue; // a link could point anywhere: only real files are published
        if (info.isDir()) {
            if (!QDir().mkpath(destination))
                return fail(ErrorCode::Io, u"A folder could not be created."_s, destination);
        } else if (!QFile::copy(path, destination)) {
            return fail(ErrorCode::Io, u"A file could not be copied."_s, path + u" -> "_s + destination);
        }
    }
    return {};
}

Result<> replaceFolder(const QString &source, const QString &target)
{
    if (QFileInfo(target).isSymLink())
        return fail(ErrorCode::Denied, u"A link is in the way of a folder."_s, target);
    // Lies beside the target, so the later rename stays within one parent folder; the random part
    // keeps two copies apart. The target must come without a trailing slash, or this name would
    // lie inside it.
    const QString staging = target + u".new-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (Result<> copied = copyFolder(source, staging); !copied) {
        QDir(staging).removeRecursively();
        return copied;
    }
    // The rename does not replace an existing folder, so the old one goes first, but not before
    // the new copy is complete.
    if (QFileInfo::exists(target) && !QDir(target).removeRecursively()) {
        QDir(staging).removeRecursively();
        return fail(ErrorCode::Io, u"The old folder could not be removed."_s, target);
    }
    if (!QDir().rename(staging, target)) {
        QDir(staging).removeRecursively();
        return fail(ErrorCode::Io, u"The folder could not be moved into place."_s, target);
    }
    return {};
}

Result<> copyTemplateAssets(const Model::MyVorletModel &site, const Template *siteTemplate)
{
    if (!siteTemplate)
        return missingTemplate();
    return replaceFolder(siteTemplate->assetsPath(), site.publicAssetsPath());
}

void removeDSStore(const QString &folder, const QString &siteName)
{
    QFile file(QDir(folder).filePath(u".DS_Store"_s));
    if (!file.exists())
        return;
    if (file.remove())
        qCInfo(lcMyVorlet, "Removed .DS_Store from vorlet: %s", qUtf8Printable(siteName));
    else
        qCCritical(lcMyVorlet, "Failed to remove .DS_Store file: %s", qUtf8Printable(file.errorString()));
}

} // namespace Vorlet::Render::SiteFiles
