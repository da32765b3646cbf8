#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace Vorlet::App {

// One running application per user and edition. The first process listens on a local socket in
// the user's runtime folder (readable by the user alone); a later launch hands its files to it
// and ends, so a second node is never started. Every connection is checked to come from a
// process of the same user before anything it says is read.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // "<runtime folder>/<name>.socket"; without a private runtime folder, a private folder of
    // the user's own in the temporary folder. Empty when that name is taken by another user:
    // this instance then runs on its own.
    static QString defaultSocketPath(const QString &name);

    // True when no other instance of this user answers and this one now listens (or has no
    // socket path and runs on its own).
    bool listen();
    // Hands the files to the running instance; false when none of this user answered in time.
    bool sendToRunning(const QStringList &files, int timeoutMs = 5000) const;

    QString socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // Files a later launch asked to open (absolute paths) and "vorlet://" links; empty when it
    // was started bare.
    void openRequested(const QStringList &files);

private:
    void accept();
    void readRequest(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};

// The same user as this process on the other end of a connected local socket.
bool isSameUserPeer(qintptr socketDescriptor);

} // namespace Vorlet::App
