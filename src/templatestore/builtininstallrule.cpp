/*
 * Weighs the library's copy of a template against the built-in one in two passes, first by version
 * text and then by build number, and logs what each pass finds. The first pass only notes its
 * answer; the second either returns that answer or decides by itself. Whether the folder is under
 * git is looked up once, and a ".git" there turns both passes to no.
 */
#include "builtininstallrule.h"

#include <VorletSiteTemplates/builtintemplate.h>
#include <render/template.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcTemplateStore)

bool hasGitRepository(const QString &folder)
{
    // An empty path would make QDir look in the working directory, hence the first test. A ".git"
    // file, as worktrees have, counts too.
    return !folder.isEmpty() && QFileInfo::exists(QDir(folder).filePath(u".git"_s));
}

bool shouldReplaceInstalled(const Template &installed, const SiteTemplates::BuiltInTemplate &builtIn)
{
    const QByteArray name = installed.name.toUtf8();
    const bool underGit = hasGitRepository(installed.path());
    bool update = false;
    if (installed.version == builtIn.version) {
        qCInfo(lcTemplateStore, "No need to update existing template %s (version: %s)", name.constData(),
               qUtf8Printable(installed.version));
    } else if (underGit) {
        qCInfo(lcTemplateStore, "Skip updating existing template %s because it has a git repo", name.constData());
    } else {
        qCInfo(lcTemplateStore, "Updating existing template %s from version %s to %s", name.constData(),
               qUtf8Printable(installed.version), qUtf8Printable(builtIn.version));
        update = true;
    }

    // Versions "1.2" and "1.3" without build numbers end here with true; equal versions with
    // builds 7 and 9 go on below.
    if (!installed.buildNumber || !builtIn.buildNumber || *installed.buildNumber >= *builtIn.buildNumber) {
        qCInfo(lcTemplateStore, "No need to update existing template %s (buildNumber: %ld)", name.constData(),
               long(installed.buildNumber.value_or(0)));
        return update;
    }
    if (underGit) {
        qCInfo(lcTemplateStore, "Skip updating existing template %s because it has a git repo", name.constData());
        return false;
    }
    qCInfo(lcTemplateStore, "Updating existing template %s from buildNumber %ld to %ld", name.constData(),
           long(*installed.buildNumber), long(*builtIn.buildNumber));
    return true;
}

} // namespace Vorlet::Render
