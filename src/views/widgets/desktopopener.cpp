/*
 * Sends addresses, files and folders to programs outside the application. Three functions, each
 * held in a static behind its accessor, can take over opening, revealing and launching; while one
 * is empty, the desktop's own route runs. A folder to reveal goes out as a file address through
 * the same opener, while application and terminal starts both end in one launch step, whose result
 * decides whether another terminal is tried. Requests that name a missing folder are dropped
 * silently.
 */
#include "desktopopener.h"

#include <store/backup/sitebackup.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace Vorlet::Views::DesktopOpener {

using namespace Qt::StringLiterals;

static Opener &current()
{
    static Opener opener;
    return opener;
}

void open(const QUrl &url)
{
    if (current())
        current()(url);
    else
        QDesktopServices::openUrl(url);
}

// Starts xdg-open itself, since its exit code tells whether a program took the address. Three
// events can settle the outcome: the process ends, it fails to start, or five seconds pass. The
// first one wins.
void open(const QUrl &url, QObject *context, std::function<void()> refused)
{
    // A replacement opener returns nothing to judge by, so `refused` never runs while one is set.
    if (current()) {
        current()(url);
        return;
    }
    const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
    if (opener.isEmpty()) {
        // Queued, so the callback runs from the event loop, after this function has returned.
        if (!QDesktopServices::openUrl(url))
            QMetaObject::invokeMethod(context, std::move(refused), Qt::QueuedConnection);
        return;
    }
    // The opener ends with the program it started, or says at once that it found none; one still
    // running after a few seconds has found its program.
    auto *process = new QProcess(context);
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto answered = std::make_shared<bool>(false);
    const auto answer = [process, answered, refused](bool taken) {
        // The flag is shared by all copies of this lambda, so `refused` runs at most once.
        if (std::exchange(*answered, true))
            return;
        if (!taken)
            refused();
        process->disconnect();
        // Destroying a QProcess kills a program that is still running, so deletion then waits for
        // its end.
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
        else
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    };
    QObject::connect(process, &QProcess::finished, context,
                     [answer](int code, QProcess::ExitStatus status) { answer(status == QProcess::NormalExit && code == 0); });
    // A process that failed to start emits no finished signal, while a crashed one does, so only
    // the failed start is answered here.
    QObject::connect(process, &QProcess::errorOccurred, context, [answer](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            answer(false);
    });
    QTimer::singleShot(std::chrono::seconds(5), process, [answer] { answer(true); });
    process->start();
}

void setOpener(Opener opener)
{
    current() = std::move(opener);
}

static Q_LOGGING_CATEGORY(lcDesktopOpener, "VorletDesktopOpener")

static Launcher &launcher()
{
    static Launcher start;
    return start;
}

void setLauncher(Launcher start)
{
    launcher() = std::move(start);
}

static bool launch(const Launch &program)
{
    if (launcher())
        return launcher()(program);
    const bool started = QProcess::startDetached(program.program, program.arguments, program.workingFolder);
    if (!started)
        qCWarning(lcDesktopOpener).noquote() << "could not start" << program.program;
    return started;
}

void revealFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        open(QUrl::fromLocalFile(folder));
}

static Revealer &revealer()
{
    static Revealer current;
    return current;
}

void setRevealer(Revealer replacement)
{
    revealer() = std::move(replacement);
}

void revealFile(const QString &path)
{
    if (revealer())
        revealer()(path);
    else
        Store::SiteBackup::revealInFileViewer(path);
}

// The desktop entry file of an application id, or nothing.
static QString desktopEntry(const QString &applicationId)
{
    // The id becomes part of a file name, so one with a slash, such as "../x", counts as not
    // installed.
    if (applicationId.isEmpty() || applicationId.contains(u'/'))
        return {};
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, applicationId + u".desktop"_s);
}

bool isApplicationInstalled(const QString &applicationId)
{
    return !desktopEntry(applicationId).isEmpty();
}

void openWithApplication(const QString &applicationId, const QString &folder)
{
    const QString entryPath = desktopEntry(applicationId);
    if (entryPath.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QSettings entry(entryPath, QSettings::IniFormat);
    entry.beginGroup(u"Desktop Entry"_s);
    QStringList arguments;
    bool placed = false;
    // With the folder /home/u/site, "code --new-window %F" becomes the program "code" with the
    // arguments "--new-window" and "/home/u/site". A command without a field gets the folder as
    // its last argument.
    for (const QString &part : QProcess::splitCommand(entry.value(u"Exec"_s).toString())) {
        if (part == u"%f"_s || part == u"%F"_s || part == u"%u"_s || part == u"%U"_s) {
            arguments.append(folder);
            placed = true;
        } else if (!(part.size() == 2 && part.startsWith(u'%'))) {
            arguments.append(part); // %i, %c, %k and the deprecated codes carry nothing we need
        }
    }
    if (arguments.isEmpty())
        return;
    if (!placed)
        arguments.append(folder);
    const QString program = arguments.takeFirst();
    launch(Launch{program, arguments, folder});
}

void openTerminal(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return;
    // The first name that is both found and started ends the search; a failed start moves on to
    // the next. The folder is passed as the working folder, not as an argument.
    for (const QString &name : {u"x-terminal-emulator"_s, u"gnome-terminal"_s, u"konsole"_s, u"xterm"_s}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty() && launch(Launch{path, {}, folder}))
            return;
    }
    qCWarning(lcDesktopOpener) << "no terminal program found";
}

} // namespace Vorlet::Views::DesktopOpener
