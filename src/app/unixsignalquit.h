#pragma once

#include <QObject>

class QSocketNotifier;

namespace Vorlet::App {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the GUI thread, so the application ends
// through its bounded shutdown (and stops its node) instead of dying on the spot. The handler
// only writes the signal's number into a socket pair; everything else runs in the event loop.
class UnixSignalQuit final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnixSignalQuit)
public:
    // Installs the handlers; one instance per process.
    explicit UnixSignalQuit(QObject *parent = nullptr);
    ~UnixSignalQuit() override;

Q_SIGNALS:
    void quitRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace Vorlet::App
