#pragma once

#include "quitalert.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>

namespace Vorlet::Publish {

// Knows whether any site is being published or rebuilt, a folder published, or other work of
// the user under way (UnfinishedWork: a send, an import, an upload), and guards
// quitting while one is: the quit handler asks it, it asks the user when needed, and it shuts
// the services down before the application ends. Main thread only.
class VorletStatusManager final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isClear READ isClear NOTIFY isClearChanged)

public:
    // What the manager counts and calls; the application fills these in at start (the shared
    // manager already shuts the node actor down), a test with its own. Unset functions count as
    // zero or do nothing; the terminate reply defaults to quitting the application.
    struct Hooks
    {
        std::function<int()> busySites;         // own sites publishing or being rebuilt
        std::function<int()> publishingFolders; // published folders being published
        std::function<void()> stopApiServer;    // not awaited
        std::function<QCoro::Task<>()> shutdownNode;
        std::function<QuitAlertAnswer()> runAlert; // modal
        std::function<void()> requestAttention;
        std::function<void(bool)> replyToTerminate; // true: the application ends
    };

    explicit VorletStatusManager(QObject *parent = nullptr);
    static VorletStatusManager &shared();

    void setHooks(Hooks hooks);
    bool isClear() const { return m_isClear; }
    // How long quitting waits for the node to shut down before it ends anyway; the application
    // ends within a few seconds of being asked, whatever the node does.
    void setShutdownTimeLimit(int milliseconds) { m_shutdownTimeLimitMs = milliseconds; }
    int shutdownTimeLimit() const { return m_shutdownTimeLimitMs; }

    // A step the shutdown runs beside the node's, within the same time limit (work under way
    // that rolls back, for instance).
    void addShutdownStep(std::function<QCoro::Task<>()> step);

    // Recounts the work under way; called after every change of the counted flags and lists.
    void updateStatus();
    // The quit handler's entry: shuts down when nothing is under way, else asks first.
    void requestTermination();
    // Asks the user whether to wait or quit anyway; the terminate request is pending meanwhile.
    void confirmTermination();
    // Returns at once; stops the API server, shuts the node down and then ends the application.
    void shutdownAndTerminate();
    // The application's shutdown has begun: work that fails from here on was cut off by it.
    bool shuttingDown() const { return m_shuttingDown; }
    // The status the application ends with (0 unless set): non-zero when the end cut work off.
    void setExitStatus(int status) { m_exitStatus = status; }
    int exitStatus() const { return m_exitStatus; }

Q_SIGNALS:
    void isClearChanged(bool isClear);
    // The shutdown has begun: the application ends within the time limit from here.
    void shutdownStarted();

private:
    QCoro::Task<> shutdownSequence();
    void reply(bool terminate);

    Hooks m_hooks;
    QList<std::function<QCoro::Task<>()>> m_shutdownSteps;
    bool m_isClear = true;
    int m_shutdownTimeLimitMs = 3'500;
    bool m_shuttingDown = false;
    int m_exitStatus = 0;
};

} // namespace Vorlet::Publish
