#include <api/apiruntime.h>
#include <app/appmainwindow.h>
#include <app/appshell.h>
#include <app/composeservices.h>
#include <app/exitdeadline.h>
#include <app/singleinstance.h>
#include <app/sitelink.h>
#include <app/templaterefreshnotices.h>
#include <app/unixsignalquit.h>
#include <app/vorletupdater.h>
#include <ipfs/ipfsstate.h>
#include <model/ipfsgateway.h>
#include <platform/jsonsettings.h>
#include <platform/releaselater.h>
#include <publish/ipfspublishingnode.h>
#include <publish/vorletstatusmanager.h>
#include <sitebuild/buildpools.h>
#include <sitebuild/templatesiterefresh.h>
#include <templatestore/templatestore.h>
#include <store/shell/keyboardshortcuthelper.h>
#include <store/vorletstore.h>
#include <views/widgets/apppalette.h>
#include <wallet/walletmanager.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace Vorlet;

int main(int argc, char *argv[])
{
    Vorlet::keepLargeBlocksApart();
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Vorlet"_s);
    QApplication::setOrganizationName(u"Vorlet"_s);
    // Windows without a title of their own, alerts and notices carry the edition's name; the
    // application's name above keeps its settings and library in one place for both.
    QApplication::setApplicationDisplayName(Model::IPFSGateways::editionName());
    QApplication::setApplicationVersion(QStringLiteral(VORLET_VERSION));
    // Both editions are one program; each has its own launcher entry.
    QApplication::setDesktopFileName(Store::VorletStore::isTindrelEdition() ? u"net.vorlet.Tindrel"_s
                                                                            : u"net.vorlet.Vorlet"_s);
    QApplication::setWindowIcon(App::AppMainWindow::appIcon());
    // Closing the last window does not quit: the node and publishing go on until Quit.
    QApplication::setQuitOnLastWindowClosed(false);
    installSettingsFormat();

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(u"files"_s, u"Site bundles, post packages, files for a new post or vorlet:// links."_s,
                                 u"[files or links...]"_s);
    const QCommandLineOption quitAfter(u"quit-after"_s,
                                       u"Ask to quit after the given number of milliseconds."_s, u"ms"_s);
    parser.addOption(quitAfter);
    parser.process(app);
    const QStringList files = App::SiteLink::handedOver(parser.positionalArguments());

    // One application per user: a later launch hands its files over and ends. Both editions share
    // the library and the node's repository, so a launch under the other name is handed over too.
    App::SingleInstance instance(App::SingleInstance::defaultSocketPath(u"vorlet"_s));
    if (!instance.listen()) {
        if (instance.sendToRunning(files))
            return 0;
        std::fprintf(stderr, "Vorlet is running but did not answer.\n");
        return 1;
    }

    Views::AppPalette::apply(app);
    // From a quit or a signal on, the process ends within this, whatever still runs.
    App::ExitDeadline::install(std::chrono::milliseconds(4'500));
    App::UnixSignalQuit signals;

    App::VorletUpdater &updater = App::VorletUpdater::shared();
    Store::KeyboardShortcutHelper &menuState = Store::KeyboardShortcutHelper::shared();
    Store::VorletStore::setSharedServices(App::composeStoreServices());
    Store::VorletStore &store = Store::VorletStore::shared();
    App::composeAroundStore(store);
    Publish::VorletStatusManager &statusManager = Publish::VorletStatusManager::shared();
    // The local HTTP API follows the store's own sites; its pane is the settings window's API tab.
    // Its site keys go to the application's node.
    Api::ApiRuntime api(store, App::composeSiteWorkHooks(store, Publish::IPFSPublishingNode::shared()));
    // The edition leaves its server running to the end.
    statusManager.addShutdownStep([&api] { return api.shutDown(!Store::VorletStore::isTindrelEdition()); });
    // What every menu item, sheet and drop calls: composeservices.cpp.
    App::AppShell shell(store, menuState, updater, statusManager, App::composeServices(store, &api));
    // An own site is rebuilt when a file of its template changes on disk.
    Render::TemplateSiteRefresh templateRefresh(Render::TemplateStore::shared(), [&store] { return store.myVorlets(); },
                                                App::composeSiteBuildHooks());
    // A rebuild that fails there (a page template that does not parse) says why and where.
    App::TemplateRefreshNotices templateNotices(templateRefresh, store);
    QObject::connect(&instance, &App::SingleInstance::openRequested, &shell, &App::AppShell::openRequested);
    QObject::connect(&signals, &App::UnixSignalQuit::quitRequested, &shell, &App::AppShell::terminateNow);
    // The writer windows and the published folders, which are there before the node's first
    // launch (it reloads them).
    App::composeSharedParts(store, shell.window().menus());
    // The node comes up with the window that shows its state: set-up, then launch.
    shell.window().showNodeState(Ipfs::IPFSState::shared());
    // A site changed while the node is not online is published when the node is back.
    store.followNode(Ipfs::IPFSState::shared());
    shell.launch(files);
    // The wallet's session manager starts only when the build switches it on.
    Wallet::WalletManager::launchStep(Wallet::WalletManager::infoDictionary());

    if (parser.isSet(quitAfter))
        QTimer::singleShot(parser.value(quitAfter).toInt(), &shell, &App::AppShell::quit);
    const int exitCode = app.exec();
    // Builds still under way (a render after a send, a rebuild) end before the objects they
    // report to go; the exit deadline set at the quit bounds the wait.
    Render::BuildPools::finishAll();
    return exitCode;
}
