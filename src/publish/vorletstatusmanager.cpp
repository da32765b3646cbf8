#include "vorletstatusmanager.h"

#include "unfinishedwork.h"

#include <ipfs/ipfsdaemon.h>
#include <model/ipfsgateway.h>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

static Q_LOGGING_CATEGORY(lcStatus, "VorletStatusManager")

VorletStatusManager::VorletStatusManager(QObject *parent)
    : QObject(parent)
{
    m_hooks.replyToTerminate = [this](bool terminate) {
        if (terminate)
            QCoreApplication::exit(m_exitStatus);
    };
}

VorletStatusManager &VorletStatusManager::shared()
{
    static VorletStatusManager *manager = [] {
        auto *made = new VorletStatusManager(QCoreApplication::instance());
        // The node gets most of the time quitting may take; past it, it is ended.
        made->m_hooks.shutdownNode = [made] {
            return Ipfs::IPFSDaemon::shared().shutdown(std::chrono::milliseconds(made->shutdownTimeLimit() * 3 / 4));
        };
        return made;
    }();
    return *manager;
}

void VorletStatusManager::setHooks(Hooks hooks)
{
    // The defaults (node shutdown, quitting) stay unless the new hooks bring their own.
    if (!hooks.shutdownNode)
        hooks.shutdownNode = std::move(m_hooks.shutdownNode);
    if (!hooks.replyToTerminate)
        hooks.replyToTerminate = std::move(m_hooks.replyToTerminate);
    m_hooks = std::move(hooks);
}

void VorletStatusManager::addShutdownStep(std::function<QCoro::Task<>()> step)
{
    m_shutdownSteps.append(std::move(step));
}

void VorletStatusManager::updateStatus()
{
    int total = UnfinishedWork::count();
    if (m_hooks.busySites)
        total += m_hooks.busySites();
    const bool tindrel = Model::IPFSGateways::isTindrelEdition();
    if (!tindrel && m_hooks.publishingFolders)
        total += m_hooks.publishingFolders();
    const bool clear = total == 0;
    if (clear == m_isClear)
        return;
    m_isClear = clear;
    Q_EMIT isClearChanged(m_isClear);
}

void VorletStatusManager::requestTermination()
{
    updateStatus(); // the question is asked of the work under way now
    if (m_isClear)
        shutdownAndTerminate();
    else
        confirmTermination();
}

void VorletStatusManager::confirmTermination()
{
    qCInfo(lcStatus).noquote() << u"Asking before quitting; under way: "_s
                                      + UnfinishedWork::running().join(u", "_s)
                                      + (m_hooks.busySites && m_hooks.busySites() > 0 ? u" sites"_s : QString())
                                      + (m_hooks.publishingFolders && m_hooks.publishingFolders() > 0 ? u" folders"_s : QString());
    if (m_hooks.requestAttention)
        QTimer::singleShot(0, this, [this] {
            if (m_hooks.requestAttention)
                m_hooks.requestAttention();
        });
    const QuitAlertAnswer answer = m_hooks.runAlert ? m_hooks.runAlert() : QuitAlertAnswer::Other;
    switch (answer) {
    case QuitAlertAnswer::QuitAnyway:
    case QuitAlertAnswer::WorkEnded: // nothing is cut off now: the quit goes on
        shutdownAndTerminate();
        break;
    case QuitAlertAnswer::Wait:
    case QuitAlertAnswer::Other: // a dismissed alert must still answer the pending request
        reply(false);
        break;
    }
}

void VorletStatusManager::shutdownAndTerminate()
{
    shutdownSequence(); // runs on; it ends with the answer to the terminate request
}

QCoro::Task<> VorletStatusManager::shutdownSequence()
{
    QPointer<VorletStatusManager> self(this);
    if (m_shuttingDown)
        co_return; // the sequence under way gives the answer
    m_shuttingDown = true;
    Q_EMIT shutdownStarted();
    const bool tindrel = Model::IPFSGateways::isTindrelEdition();
    if (!tindrel && m_hooks.stopApiServer) {
        const auto stop = m_hooks.stopApiServer;
        QTimer::singleShot(0, this, [stop] { stop(); });
    }
    // The node and the other steps (work being rolled back) run side by side; quitting waits a
    // limited time only, as the node may be busy with a long add or publish. The state is shared
    // with the completions, which may come after this frame has ended.
    struct Waiting
    {
        int left = 0;
        QTimer wake;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->wake.setSingleShot(true);
    QList<std::function<QCoro::Task<>()>> steps = m_shutdownSteps;
    if (m_hooks.shutdownNode)
        steps.prepend(m_hooks.shutdownNode);
    waiting->left = int(steps.size());
    for (const auto &step : std::as_const(steps)) {
        QCoro::connect(step(), this, [waiting] {
            if (--waiting->left == 0)
                waiting->wake.start(0);
        });
    }
    if (waiting->left > 0) {
        waiting->wake.start(m_shutdownTimeLimitMs);
        co_await &waiting->wake; // until the timer fires
    }
    if (waiting->left > 0)
        qCWarning(lcStatus) << "The node did not shut down in time; quitting anyway";
    if (self)
        self->reply(true);
}

void VorletStatusManager::reply(bool terminate)
{
    if (m_hooks.replyToTerminate)
        m_hooks.replyToTerminate(terminate);
}

} // namespace Vorlet::Publish
