/*
 * Each call blocks through QCoro::waitFor, which keeps the event loop running until the node's
 * coroutine is done, so tests read as plain steps. start() points the environment at the temporary
 * home, builds daemon and then state from it, configures the node and launches it. After that
 * stop() and launch() can alternate on the same home and ports, and finish() ends the session. The
 * other calls that use daemon or state dereference them unchecked, so start() must come first.
 */
#pragma once

// The real bundled node in a home of the test's own, on ports the system hands out, driven
// through the node actor the application uses; it can be stopped and launched again.

#include <ipfsnode/nodefixture.h>

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <platform/jsonsettings.h>

#include <QCoroTask>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

class NodeSession final
{
public:
    // Call from initTestCase, before anything reads the home folder.
    bool start()
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/share")).toUtf8());
        qputenv("XDG_CACHE_HOME", (m_home.path() + QStringLiteral("/cache")).toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        QStandardPaths::setTestModeEnabled(true);
        Vorlet::installSettingsFormat();
        daemon.emplace();
        state.emplace(*daemon);
        // The node dials no peer off this machine.
        if (!run(Vorlet::Ipfs::IPFSCommand({QStringLiteral("init")}))
            || !run(Vorlet::Ipfs::IPFSCommand({QStringLiteral("config"), QStringLiteral("Bootstrap"),
                                               QStringLiteral("[]"), QStringLiteral("--json")})))
            return false;
        // A 0 among the ports counts as failure, tested before any port is written to the
        // configuration.
        const QList<int> ports = NodeFixture::freePorts(3);
        if (ports.contains(0) || !run(Vorlet::Ipfs::IPFSCommand::updateSwarmPort(quint16(ports[0])))
            || !run(Vorlet::Ipfs::IPFSCommand::updateAPIPort(quint16(ports[1])))
            || !run(Vorlet::Ipfs::IPFSCommand::updateGatewayPort(quint16(ports[2]))))
            return false;
        daemon->usePorts(quint16(ports[0]), quint16(ports[1]), quint16(ports[2]));
        return launch();
    }
    bool launch()
    {
        const Vorlet::Result<> launched = QCoro::waitFor(daemon->launch());
        // A successful launch() is not enough: state must also report online with no operation
        // under way, within 30 seconds.
        return launched && QTest::qWaitFor([this] { return state->online() && !state->isOperating(); }, 30000);
    }
    bool stop()
    {
        QCoro::waitFor(daemon->shutdown());
        // Refreshes state after the shutdown, so online() below does not answer from before it.
        QCoro::waitFor(state->updateOnlineStatus());
        return !state->online();
    }
    void finish()
    {
        if (daemon)
            QCoro::waitFor(daemon->shutdown());
        // Reverse of the building order, as state was made from *daemon.
        state.reset();
        daemon.reset();
    }
    bool run(const Vorlet::Ipfs::IPFSCommand &command)
    {
        const auto ran = QCoro::waitFor(daemon->runCommand(command));
        return ran && ran->status == 0;
    }
    QStringList keys()
    {
        const auto ran = QCoro::waitFor(daemon->runCommand(Vorlet::Ipfs::IPFSCommand({QStringLiteral("key"), QStringLiteral("list")})));
        return ran ? QString::fromUtf8(ran->out).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    }
    QString home() const { return m_home.path(); }

    std::optional<Vorlet::Ipfs::IPFSDaemon> daemon;
    std::optional<Vorlet::Ipfs::IPFSState> state;

private:
    // Declared last, so destroyed first, deleting the folder: finish() has to shut the node down
    // before that.
    QTemporaryDir m_home;
};
