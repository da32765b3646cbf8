#include <following/storehookup.h>
#include <ipfs/ipfsstate.h>
#include <platform/jsonsettings.h>
#include <publish/quitalertdialog.h>
#include <publish/vorletstatusmanager.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

using namespace Qt::StringLiterals;
using Vorlet::Ipfs::IPFSState;
using Vorlet::Publish::VorletStatusManager;

// One line on the node for the window until the main views come: online or why not, and ports.
static QString nodeStatusText(const IPFSState &state)
{
    if (state.online())
        return QApplication::translate("Vorlet", "IPFS node online — API port %1, gateway port %2")
            .arg(state.apiPort())
            .arg(state.gatewayPort());
    if (!state.reasonIPFSNotRunning().isEmpty())
        return QApplication::translate("Vorlet", "IPFS node offline: %1").arg(state.reasonIPFSNotRunning());
    if (state.isOperating())
        return QApplication::translate("Vorlet", "Starting the IPFS node…");
    return QApplication::translate("Vorlet", "IPFS node offline");
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Vorlet"_s);
    QApplication::setOrganizationName(u"Vorlet"_s);
    QApplication::setApplicationVersion(QStringLiteral(VORLET_VERSION));
    // Closing the last window does not quit: the node and publishing go on until Quit.
    QApplication::setQuitOnLastWindowClosed(false);
    Vorlet::installSettingsFormat();
    // The store lists and refreshes followed sites through their own model.
    Vorlet::Store::StoreServices storeServices = Vorlet::Store::StoreServices::defaults();
    Vorlet::Following::useFollowingSites(storeServices);
    Vorlet::Store::VorletStore::setSharedServices(std::move(storeServices));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption quitAfter(u"quit-after"_s,
                                       u"Ask to quit after the given number of milliseconds."_s, u"ms"_s);
    parser.addOption(quitAfter);
    parser.process(app);

    QMainWindow window;
    window.setWindowTitle(u"Vorlet"_s);
    window.resize(1100, 720);
    auto *status = new QLabel(&window);
    status->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(status);

    VorletStatusManager &statusManager = VorletStatusManager::shared();
    VorletStatusManager::Hooks hooks;
    hooks.runAlert = [&window] { return Vorlet::Publish::runQuitAlert(&window); };
    hooks.requestAttention = [] { Vorlet::Publish::requestQuitAttention(); };
    statusManager.setHooks(std::move(hooks));

    auto *quit = new QAction(QApplication::translate("Vorlet", "Quit Vorlet"), &window);
    quit->setShortcut(QKeySequence::Quit);
    QObject::connect(quit, &QAction::triggered, &statusManager, &VorletStatusManager::requestTermination);
    window.menuBar()->addMenu(QApplication::translate("Vorlet", "&File"))->addAction(quit);

    // The node comes up on first use of its state: set-up, then launch half a second later.
    IPFSState &node = IPFSState::shared();
    const auto refresh = [status, &node] { status->setText(nodeStatusText(node)); };
    for (const auto signal : {&IPFSState::onlineChanged, &IPFSState::isOperatingChanged,
                              &IPFSState::reasonIPFSNotRunningChanged, &IPFSState::apiPortChanged})
        QObject::connect(&node, signal, status, refresh);
    refresh();
    window.show();

    if (parser.isSet(quitAfter))
        QTimer::singleShot(parser.value(quitAfter).toInt(), &statusManager,
                           &VorletStatusManager::requestTermination);
    return app.exec();
}
