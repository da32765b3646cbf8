/*
 * Carries a Unix signal from its handler to the event loop through a socket pair: the handler
 * writes one byte to one end, a notifier watches the other, and the reader emits the quit request.
 * The pair is static because a signal handler gets no object to work with.
 */
#include "unixsignalquit.h"

#include "exitdeadline.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace Vorlet::App {

static Q_LOGGING_CATEGORY(lcSignals, "VorletSignals")

static int s_pipe[2] = {-1, -1};

static void onSignal(int number)
{
    // The count starts here, in case the main thread is too busy to see the signal soon.
    ExitDeadline::arm();
    // The number travels as one byte: SIGTERM, 15, arrives as 15.
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[0], &byte, 1);
}

UnixSignalQuit::UnixSignalQuit(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_pipe) != 0) {
        qCWarning(lcSignals) << "No socket pair for signals; they end the application at once";
        // Returning before the handlers are installed keeps the signals' previous effect.
        return;
    }
    m_notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalQuit::readSignal);
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

UnixSignalQuit::~UnixSignalQuit()
{
    // The default actions come back first, so that no handler can write to a descriptor closed
    // below.
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
    for (int &fd : s_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void UnixSignalQuit::readSignal()
{
    unsigned char byte = 0;
    if (::read(s_pipe[1], &byte, 1) != 1)
        return;
    qCInfo(lcSignals) << "Signal" << int(byte) << "received; shutting down";
    Q_EMIT quitRequested(int(byte));
}

} // namespace Vorlet::App
