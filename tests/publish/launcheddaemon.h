#pragma once

// The node actor the application uses, over the real bundled node in the current HOME: the
// repository made on three ports the system hands out (so tests side by side never pick the
// same ones), then the launch the application makes after its set-up. Shut down when it goes.

#include <ipfsnode/nodefixture.h>

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <model/ipfsgateway.h>
#include <platform/jsonsettings.h>
#include <publish/ipfspublishingnode.h>

#include <QCoroTask>
#include <QSettings>
#include <QTest>

#include <memory>
#include <optional>

class LaunchedDaemon final
{
public:
    ~LaunchedDaemon()
    {
        node.reset();
        if (daemon)
            QCoro::waitFor(daemon->shutdown());
        state.reset();
        daemon.reset();
    }

    // Empty when the node is up; else what failed.
    QString launch()
    {
        using Vorlet::Ipfs::IPFSCommand;
        daemon.emplace();
        state.emplace(*daemon);
        const QList<int> ports = NodeFixture::freePorts(3);
        if (ports.contains(0))
            return QStringLiteral("no free ports");
        // The node dials no peer off this machine.
        const IPFSCommand noBootstrap({QStringLiteral("config"), QStringLiteral("Bootstrap"), QStringLiteral("[]"),
                                       QStringLiteral("--json")});
        for (const IPFSCommand &command : {IPFSCommand({QStringLiteral("init")}), noBootstrap,
                                           IPFSCommand::updateSwarmPort(quint16(ports[0])),
                                           IPFSCommand::updateAPIPort(quint16(ports[1])),
                                           IPFSCommand::updateGatewayPort(quint16(ports[2]))}) {
            if (!runInTurn(command))
                return QStringLiteral("node command failed: ") + command.arguments.join(QLatin1Char(' '));
        }
        daemon->usePorts(quint16(ports[0]), quint16(ports[1]), quint16(ports[2]));
        const Vorlet::Result<> launched = QCoro::waitFor(daemon->launch());
        if (!launched)
            return launched.error().detail;
        if (!QTest::qWaitFor([this] { return state->online() && !state->isOperating(); }, 30000))
            return QStringLiteral("the node did not come online");
        node = std::make_shared<Vorlet::Publish::IPFSPublishingNode>(*daemon);
        // What a publish prewarms goes to this node's own gateway, never off the machine.
        Vorlet::installSettingsFormat();
        QSettings().setValue(QString::fromLatin1(Vorlet::Model::IPFSGateways::prewarmGatewayKey),
                             QStringLiteral("http://127.0.0.1:%1").arg(ports[2]));
        return {};
    }

    // Stops the node as the status views do: shut down, then the probe says offline.
    void stop()
    {
        QCoro::waitFor(daemon->shutdown());
        QCoro::waitFor(state->updateOnlineStatus());
    }

    // Starts the stopped node again; empty when it is up, else what failed.
    QString start()
    {
        const Vorlet::Result<> launched = QCoro::waitFor(daemon->launch());
        if (!launched)
            return launched.error().message + QLatin1Char(' ') + launched.error().detail;
        if (!QTest::qWaitFor([this] { return state->online() && !state->isOperating(); }, 30000))
            return QStringLiteral("the node did not come online");
        return {};
    }

    // Runs a node command line in turn on the actor; true when it succeeded.
    bool runInTurn(const Vorlet::Ipfs::IPFSCommand &command)
    {
        const Vorlet::Result<Vorlet::Ipfs::IPFSCommandResult> ran = QCoro::waitFor(daemon->runCommand(command));
        if (!ran || ran->status != 0)
            qWarning() << "node command failed:" << command.arguments << (ran ? ran->err : QByteArray());
        return ran && ran->status == 0;
    }

    std::optional<Vorlet::Ipfs::IPFSDaemon> daemon;
    std::optional<Vorlet::Ipfs::IPFSState> state;
    std::shared_ptr<Vorlet::Publish::IPFSPublishingNode> node;
};
