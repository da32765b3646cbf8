#include "appshell.h"

#include "appcommands.h"
#include "appmainwindow.h"
#include "exitdeadline.h"
#include "librarylocation.h"
#include "sitelink.h"
#include "libraryunavailablealert.h"
#include "tr.h"
#include "vorletupdater.h"
#include "vorletzevoappdelegate.h"

#include <model/urlutils.h>
#include <platform/debugprint.h>
#include <publish/unfinishedwork.h>
#include <publish/vorletstatusmanager.h>
#include <store/shell/keyboardshortcuthelper.h>
#include <store/vorletstore.h>
#include <views/widgets/accesskeys.h>
#include <views/widgets/openpanel.h>
#include <views/widgets/windowframe.h>
#include <writer/writerstore.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

AppShell::AppShell(Store::VorletStore &store, Store::KeyboardShortcutHelper &menuState, VorletUpdater &updater,
                   Publish::VorletStatusManager &statusManager, ShellServices services, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_statusManager(statusManager)
    , m_services(std::move(services))
{
    Views::AccessKeys::manage();
    Views::WindowFrame::keepEveryWindowInside();
    m_commands = std::make_unique<AppCommands>(store, menuState, updater, m_services);
    m_delegate = std::make_unique<VorletZevoAppDelegate>(*m_commands, updater);

    LibraryLocation::Hooks hooks;
    hooks.chooseFolder = [this] {
        const QStringList chosen = Views::OpenPanel::run(
            m_window.get(), {Tr::tr("Choose Library Location"), Tr::tr("Choose"), false, true, {}, {}, {}});
        return chosen.isEmpty() ? QString() : chosen.constFirst();
    };
    hooks.confirmExisting = [this](const QString &folder) {
        QMessageBox box(QMessageBox::Warning, Tr::tr("Existing Vorlet Library Found"),
                        Tr::tr("Existing Vorlet Library Found"), QMessageBox::NoButton, m_window.get());
        box.setInformativeText(Tr::tr("Would you like to use new library location at: ") + QDir::toNativeSeparators(folder)
                               + Tr::tr(", current database including following vorlets will be replaced with "
                                        "contents at this location."));
        QPushButton *cancel = box.addButton(Tr::tr("Cancel"), QMessageBox::RejectRole);
        QPushButton *proceed = box.addButton(Tr::tr("Continue && Update"), QMessageBox::AcceptRole);
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == proceed;
    };
    hooks.showFailure = [this](const QString &description) {
        QMessageBox box(QMessageBox::Warning, Tr::tr("Failed to Change Library Location"),
                        Tr::tr("Failed to Change Library Location"), QMessageBox::NoButton, m_window.get());
        box.setInformativeText(description);
        box.addButton(Tr::tr("OK"), QMessageBox::AcceptRole);
        box.exec();
    };
    hooks.reloadLibrary = [this] { reloadLibrary(); };
    m_location = std::make_unique<LibraryLocation>(std::move(hooks));

    m_delegate->willFinishLaunching();
    m_window = std::make_unique<AppMainWindow>(store, menuState, updater, m_services, *m_commands, *m_location);
    m_delegate->installQuitGuard(statusManager, m_window.get());
    connect(m_window.get(), &AppMainWindow::quitRequested, this, &AppShell::quit);
    // Once the shutdown has begun nothing is left to do in a window: they go at once, and the
    // process follows within the shutdown's bounded time.
    connect(&m_statusManager, &Publish::VorletStatusManager::shutdownStarted, this, [] {
        ExitDeadline::arm();
        for (QWidget *window : QApplication::topLevelWidgets())
            window->hide();
    });
}

AppShell::~AppShell() = default;

void AppShell::launch(const QStringList &files)
{
    m_window->show();
    m_delegate->didFinishLaunching();
    settleLibrary();
    if (!files.isEmpty())
        openRequested(files);
}

QCoro::Task<> AppShell::settleLibrary()
{
    // A chosen library that cannot be reached is said at once; the user decides what happens.
    if (m_settling)
        co_return;
    m_settling = true;
    QPointer<AppShell> self(this);
    // An alert closed by the end of the application is no answer: nothing is asked again.
    const bool settled = co_await m_location->settleUnavailableLocation([this](const QString &folder) {
        using Choice = LibraryLocation::UnavailableChoice;
        if (m_terminating)
            return Choice::Quit;
        debugPrint(u"The library at "_s + folder + u" cannot be reached; asking what to do"_s);
        const Choice choice = LibraryUnavailableAlert::ask(m_window.get(), folder);
        return m_terminating ? Choice::Quit : choice;
    });
    if (!self)
        co_return;
    m_settling = false;
    if (!settled) {
        terminateNow();
        co_return;
    }
    watchLibrary();
}

void AppShell::watchLibrary()
{
    // The library's folder and the one holding it: a volume unplugged or a folder removed
    // while the application runs is put to the user as at the start, and nothing is written
    // meanwhile (the paths stay on the library that is away).
    if (!m_libraryWatch) {
        m_libraryWatch = new QFileSystemWatcher(this);
        connect(m_libraryWatch, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (!m_terminating && Model::URLUtils::unavailableLibraryLocation())
                settleLibrary();
            else
                watchLibrary();
        });
    }
    if (!m_libraryWatch->directories().isEmpty())
        m_libraryWatch->removePaths(m_libraryWatch->directories());
    const QString root = Model::URLUtils::libraryPath();
    for (const QString &folder : {root, QFileInfo(root).path()}) {
        if (QFileInfo(folder).isDir())
            m_libraryWatch->addPath(folder);
    }
}

void AppShell::openRequested(const QStringList &files)
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    QList<QUrl> urls;
    for (const QString &file : files) {
        if (SiteLink::isSiteLink(file))
            m_delegate->openLink(file);
        else
            urls.append(QUrl::fromLocalFile(file));
    }
    if (!urls.isEmpty())
        m_delegate->openFiles(urls);
}

void AppShell::quit()
{
    m_statusManager.requestTermination();
}

void AppShell::terminateNow(int signal)
{
    if (m_terminating)
        return;
    m_terminating = true;
    // Work under way, or a question open that now goes unanswered, is cut off: the status says
    // so (the shell's status of a process ended by that signal).
    m_statusManager.updateStatus();
    const bool cut = !m_statusManager.isClear() || m_settling || QApplication::activeModalWidget();
    const int status = cut ? 128 + (signal > 0 ? signal : SIGTERM) : 0;
    m_statusManager.setExitStatus(status);
    ExitDeadline::setExitStatus(status);
    if (cut)
        debugPrint(u"Ending with work under way or a question open: "_s
                   + Publish::UnfinishedWork::running().join(u", "_s));
    // A signal asks nobody: open writers keep their changed text as drafts.
    Writer::WriterStore::shared().keepEditsForQuit();
    // The open alerts and dialogs go: their loops end, and the shutdown is not held up behind them.
    while (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        modal->hide();
        if (QApplication::activeModalWidget() == modal)
            break; // one that will not go; the deadline ends the process
    }
    m_statusManager.shutdownAndTerminate();
    // Whatever still holds the quit up (a window refusing to close), the application ends once
    // the node had its time to stop.
    QTimer::singleShot(m_statusManager.shutdownTimeLimit() + 5'000, this, [status] { QCoreApplication::exit(status); });
}

QCoro::Task<> AppShell::reloadLibrary()
{
    QPointer<AppShell> self(this);
    const Result<> loaded = co_await m_store.load();
    if (!self)
        co_return;
    if (!loaded) {
        debugPrint(u"failed to reload: "_s + loaded.error().message);
        co_return;
    }
    if (const Result<> templates = m_services.reloadTemplates(); !templates) {
        debugPrint(u"failed to reload: "_s + templates.error().message);
        co_return;
    }
    m_store.setSelectedArticle(nullptr);
    m_store.setSelectedView(std::nullopt);
    m_store.refreshSelectedArticles();
    // The published folders live in the library too: their list must follow the switch.
    m_services.reloadPublishedFolders();
}

} // namespace Vorlet::App
