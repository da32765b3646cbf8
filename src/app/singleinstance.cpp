#include "singleinstance.h"

#include "sitelink.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

static Q_LOGGING_CATEGORY(lcInstance, "VorletSingleInstance")

// A request is one line of JSON; anything longer is refused.
constexpr qint64 maxRequestBytes = 1 << 20;
constexpr int requestTimeoutMs = 5000;

bool isSameUserPeer(qintptr socketDescriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

// A folder of this user that no one else may enter. `followLink` only for a folder the user
// named himself: one in a shared folder is taken only when it is no link.
static bool isPrivateFolder(const QString &folder, bool followLink)
{
    struct stat info{};
    const QByteArray path = QFile::encodeName(folder);
    if ((followLink ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info)) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString SingleInstance::defaultSocketPath(const QString &name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime, true))
        return runtime + u'/' + name + u".socket"_s;
    // Anyone may make this folder in the shared temporary folder before us: one that is not
    // ours is never used (whoever listens in it would be sent the files the user opens), and
    // one of ours that others may enter is closed first.
    const QString folder = QDir::tempPath() + u"/vorlet-"_s + QString::number(::getuid());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        qCWarning(lcInstance).noquote() << "Cannot make" << folder << std::strerror(error)
                                        << "- files opened later start another instance";
        return {};
    }
    struct stat info{};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        qCWarning(lcInstance).noquote() << folder << "is not a folder of this user's own"
                                        << "- files opened later are not handed to this instance";
        return {};
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        const int error = errno;
        qCWarning(lcInstance).noquote() << "Cannot close" << folder << "to other users:" << std::strerror(error);
        return {};
    }
    return folder + u'/' + name + u".socket"_s;
}

bool SingleInstance::listen()
{
    if (m_socketPath.isEmpty())
        return true; // no safe place: this instance runs on its own
    {
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(1000)) {
            if (isSameUserPeer(probe.socketDescriptor())) {
                probe.disconnectFromServer();
                return false;
            }
            // Another user's socket in our place is no instance of ours: it goes.
            qCWarning(lcInstance).noquote() << "A socket of another user was at" << m_socketPath;
            probe.abort();
        }
    }
    QLocalServer::removeServer(m_socketPath); // a socket file left by a process that died
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcInstance).noquote() << "Cannot listen on" << m_socketPath << m_server->errorString();
        return true; // run on without hand-over rather than not at all
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!isSameUserPeer(socket->socketDescriptor())) {
            qCWarning(lcInstance) << "Refused a hand-over from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(requestTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket *socket)
{
    if (socket->bytesAvailable() > maxRequestBytes) {
        socket->abort();
        return;
    }
    if (!socket->canReadLine())
        return;
    const QJsonDocument request = QJsonDocument::fromJson(socket->readLine().trimmed());
    const QJsonValue open = request.object().value(u"open"_s);
    if (!open.isArray()) {
        qCWarning(lcInstance) << "Ignored a hand-over that is not a list of files";
        socket->abort();
        return;
    }
    QStringList files;
    for (const QJsonValue &value : open.toArray()) {
        const QString path = value.toString();
        if (SiteLink::isSiteLink(path))
            files.append(path); // read by the link's own check
        else if (!path.isEmpty() && QDir::isAbsolutePath(path))
            files.append(QDir::cleanPath(path));
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT openRequested(files);
}

bool SingleInstance::sendToRunning(const QStringList &files, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (m_socketPath.isEmpty() || !socket.waitForConnected(timeoutMs))
        return false;
    // The files the user opens go to a process of the user's own only.
    if (!isSameUserPeer(socket.socketDescriptor())) {
        qCWarning(lcInstance).noquote() << "Did not hand files over to another user's socket at" << m_socketPath;
        socket.abort();
        return false;
    }
    QJsonArray list;
    for (const QString &file : files)
        list.append(SiteLink::isSiteLink(file) ? file : QFileInfo(file).absoluteFilePath());
    socket.write(QJsonDocument(QJsonObject{{u"open"_s, list}}).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

} // namespace Vorlet::App
