#include "desktopopener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace Vorlet::Views {

using namespace Qt::StringLiterals;

static Q_LOGGING_CATEGORY(lcDesktopOpener, "VorletDesktopOpener")

// The desktop entry file of an application id, or nothing.
static QString desktopEntry(const QString &applicationId)
{
    if (applicationId.isEmpty() || applicationId.contains(u'/'))
        return {};
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, applicationId + u".desktop"_s);
}

// The program and arguments of an entry's Exec line with the folder in place of its file or
// URL field codes; nothing goes through a shell.
static QStringList execLine(const QString &entryPath, const QString &folder)
{
    QSettings entry(entryPath, QSettings::IniFormat);
    entry.beginGroup(u"Desktop Entry"_s);
    const QString exec = entry.value(u"Exec"_s).toString();
    QStringList arguments;
    bool placed = false;
    for (const QString &part : QProcess::splitCommand(exec)) {
        if (part == u"%f"_s || part == u"%F"_s || part == u"%u"_s || part == u"%U"_s) {
            arguments.append(folder);
            placed = true;
        } else if (part.size() == 2 && part.startsWith(u'%')) {
            continue; // %i, %c, %k and the deprecated codes carry nothing we need
        } else {
            arguments.append(part);
        }
    }
    if (!placed && !arguments.isEmpty())
        arguments.append(folder);
    return arguments;
}

namespace {

class SystemDesktopOpener final : public DesktopOpener
{
public:
    void openUrl(const QUrl &url) override { QDesktopServices::openUrl(url); }

    void revealFolder(const QString &folder) override
    {
        if (QFileInfo(folder).isDir())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }

    bool isApplicationInstalled(const QString &applicationId) override { return !desktopEntry(applicationId).isEmpty(); }

    void openWithApplication(const QString &applicationId, const QString &folder) override
    {
        const QString entry = desktopEntry(applicationId);
        if (entry.isEmpty() || !QFileInfo(folder).isDir())
            return;
        QStringList arguments = execLine(entry, folder);
        if (arguments.isEmpty())
            return;
        const QString program = arguments.takeFirst();
        if (!QProcess::startDetached(program, arguments, folder))
            qCWarning(lcDesktopOpener).noquote() << "could not start" << program;
    }

    void openTerminal(const QString &folder) override
    {
        if (!QFileInfo(folder).isDir())
            return;
        for (const QString &program : {u"x-terminal-emulator"_s, u"gnome-terminal"_s, u"konsole"_s, u"xterm"_s}) {
            const QString path = QStandardPaths::findExecutable(program);
            if (!path.isEmpty() && QProcess::startDetached(path, {}, folder))
                return;
        }
        qCWarning(lcDesktopOpener) << "no terminal program found";
    }
};

} // namespace

static DesktopOpener *replacement = nullptr;

DesktopOpener &DesktopOpener::shared()
{
    static SystemDesktopOpener system;
    return replacement ? *replacement : system;
}

void DesktopOpener::setShared(DesktopOpener *opener)
{
    replacement = opener;
}

} // namespace Vorlet::Views
