/*
 * Finds the resource bundle and loads the built-in templates from its Resources folder, one per
 * subfolder. builtInTemplates() asks bundlePath() for the location and readTemplates() for the
 * content; the first two keep their result for the life of the process and end the program on
 * failure, while readTemplates() returns an error and caches nothing.
 */
#include "vorletsitetemplates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// Must stay outside any namespace, because Q_INIT_RESOURCE declares the initialiser function in
// the scope where it is used.
static void initialiseResources()
{
    // Resources of a static library are registered by the consumer; an unused reference
    // would let the linker drop them.
    Q_INIT_RESOURCE(VorletSiteTemplates);
}

namespace Vorlet::SiteTemplates {

const QString &VorletSiteTemplates::bundlePath()
{
    // Computed once, so a first call made before the QCoreApplication exists settles on the
    // compiled-in resources and never looks beside the program.
    static const QString path = [] {
        initialiseResources();
        QStringList candidates;
        const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        if (!appDir.isEmpty())
            candidates << appDir + u"/../share/vorlet"_s;
        candidates << u":"_s;
        if (!appDir.isEmpty())
            candidates << appDir;
        const QString bundle = QString::fromLatin1(bundleName) + u".bundle"_s;
        // The first existing directory wins: the shared data folder, then the resources, then the
        // program's own folder.
        for (const QString &candidate : std::as_const(candidates)) {
            const QFileInfo info(candidate + u'/' + bundle);
            // A resource path is returned as it is; a disk path is made absolute, so a later
            // change of working directory does not matter.
            if (info.isDir())
                return info.filePath() == u":/"_s + bundle ? info.filePath() : info.absoluteFilePath();
        }
        qFatal("unable to find bundle named %s", bundleName);
        return QString();
    }();
    return path;
}

Result<QList<BuiltInTemplate>> VorletSiteTemplates::readTemplates(const QString &resourcesFolder)
{
    const QDir folder(resourcesFolder);
    if (!folder.exists())
        return fail(ErrorCode::NotFound, u"The folder of built-in templates is missing."_s, resourcesFolder);
    QList<BuiltInTemplate> result;
    // Sorting by name gives the list a fixed order. One bad subfolder fails the whole read, while
    // a folder without subfolders gives an empty list.
    const QFileInfoList entries = folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        QFile description(entry.filePath() + u"/template.json"_s);
        if (!description.open(QIODevice::ReadOnly))
            return fail(ErrorCode::Io, u"A built-in template has no readable description."_s,
                        description.fileName() + u": "_s + description.errorString());
        Result<BuiltInTemplate> decoded = builtInTemplateFromJson(description.readAll());
        if (!decoded)
            return fail(ErrorCode::Parse, decoded.error().message, description.fileName());
        // The description does not hold its own location, so it is filled in here.
        decoded->base = entry.filePath();
        result.append(std::move(*decoded));
    }
    return result;
}

const QList<BuiltInTemplate> &VorletSiteTemplates::builtInTemplates()
{
    static const QList<BuiltInTemplate> templates = [] {
        qInfo("Loading built in templates");
        Result<QList<BuiltInTemplate>> read = readTemplates(bundlePath() + u"/Resources"_s);
        if (!read)
            qFatal("%s %s", qUtf8Printable(read.error().message), qUtf8Printable(read.error().detail));
        qInfo("Loaded %ld built in templates", long(read->size()));
        return *read;
    }();
    return templates;
}

} // namespace Vorlet::SiteTemplates
