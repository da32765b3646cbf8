#include <app/singleinstance.h>
#include <app/unixsignalquit.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>

#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::App::SingleInstance;

// One application per user: the hand-over of files to the running instance, the check of who
// is on the other end, and the signals that end the application.
class TestSingleInstance final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;

private Q_SLOTS:
    void aLaterLaunchHandsItsFilesOver()
    {
        const QString path = m_folder.filePath(u"handover.socket"_s);
        SingleInstance first(path);
        QVERIFY(first.listen());
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther
                                                  | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
                 QFileDevice::Permissions());
        QSignalSpy opened(&first, &SingleInstance::openRequested);

        SingleInstance second(path);
        QVERIFY(!second.listen());
        // The sender waits for the answer (on a thread of its own, as it is another process);
        // the listener answers from its event loop.
        std::atomic<bool> sent = false;
        std::unique_ptr<QThread> sender(QThread::create(
            [&] { sent = second.sendToRunning({u"/tmp/a.vorlet"_s, u"/tmp/x/../b.post"_s, u"vorlet://k51qzi5uqu5d"_s}); }));
        sender->start();
        QTRY_COMPARE(opened.size(), 1);
        QTRY_VERIFY(sender->isFinished());
        QVERIFY(sent);
        QCOMPARE(opened.first().first().toStringList(), (QStringList{u"/tmp/a.vorlet"_s, u"/tmp/b.post"_s, u"vorlet://k51qzi5uqu5d"_s}));
    }

    void aDeadInstanceLeavesNoObstacle()
    {
        const QString path = m_folder.filePath(u"stale.socket"_s);
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly)); // what a crashed process leaves
        stale.close();
        SingleInstance instance(path);
        QVERIFY(instance.listen());
    }

    void otherUsersAreNotHeard()
    {
        if (::getuid() != 0)
            QSKIP("needs root to act as another user");
        const QString path = m_folder.filePath(u"private.socket"_s);
        SingleInstance instance(path);
        QVERIFY(instance.listen());
        QSignalSpy opened(&instance, &SingleInstance::openRequested);
        // Let the other user reach the socket file at all, to see the peer check refuse it.
        QFile::setPermissions(m_folder.path(), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(path, QFileDevice::Permissions(0x7777));
        const QByteArray socketPath = QFile::encodeName(path);
        QTest::ignoreMessage(QtWarningMsg, "Refused a hand-over from another user");
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                ::_exit(3);
            const char request[] = "{\"open\":[\"/tmp/evil.vorlet\"]}\n";
            [[maybe_unused]] const ssize_t written = ::write(fd, request, sizeof request - 1);
            ::sleep(1);
            ::_exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        QDeadlineTimer deadline(5000);
        while (::waitpid(child, &status, WNOHANG) != child && !deadline.hasExpired())
            QTest::qWait(20);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0); // it connected and spoke
        QTest::qWait(200);
        QCOMPARE(opened.size(), 0);
        QVERIFY(Vorlet::App::isSameUserPeer(-1) == false);
    }

    // Without a runtime folder the socket's folder lies in the shared temporary folder, where
    // another user may make it first and listen in it: that folder is not used, and a socket
    // of another user is sent nothing, neither by a launch handing files over nor by the probe.
    void aFolderAnotherUserMadeFirstIsNotUsed()
    {
        if (::getuid() != 0)
            QSKIP("needs root to act as another user");
        const QString shared = m_folder.filePath(u"shared-tmp"_s);
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(QFile::setPermissions(m_folder.path(), QFileDevice::Permissions(0x7755)));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0); // as /tmp is
        const QString taken = shared + u"/vorlet-"_s + QString::number(::getuid());
        const QString strangerSocket = taken + u"/vorlet.socket"_s;
        const QByteArray takenPath = QFile::encodeName(taken);
        const QByteArray socketPath = QFile::encodeName(strangerSocket);

        // The other user: makes the folder open to all, listens in it, answers "ok" to every
        // line, and tells how many bytes it was sent.
        int pipeFds[2];
        QVERIFY(::pipe(pipeFds) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            ::alarm(20);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::umask(0);
            if (::mkdir(takenPath.constData(), 0777) != 0)
                ::_exit(3);
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
            if (::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
                || ::listen(server, 8) != 0)
                ::_exit(4);
            [[maybe_unused]] ssize_t done = ::write(pipeFds[1], "r", 1);
            long long received = 0;
            pollfd waiting{server, POLLIN, 0};
            while (::poll(&waiting, 1, 3000) > 0) {
                const int connection = ::accept(server, nullptr, nullptr);
                char buffer[4096];
                pollfd reading{connection, POLLIN, 0};
                while (::poll(&reading, 1, 1000) > 0) {
                    const ssize_t length = ::read(connection, buffer, sizeof buffer);
                    if (length <= 0)
                        break;
                    received += length;
                    if (std::memchr(buffer, '\n', size_t(length)))
                        done = ::write(connection, "ok\n", 3);
                }
                ::close(connection);
            }
            done = ::write(pipeFds[1], &received, sizeof received);
            ::_exit(0);
        }
        QVERIFY(child > 0);
        ::close(pipeFds[1]);
        const QByteArray oldTmp = qgetenv("TMPDIR");
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("TMPDIR", oldTmp);
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
            ::close(pipeFds[0]);
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            QDir(taken).removeRecursively();
        });
        char ready = 0;
        QCOMPARE(::read(pipeFds[0], &ready, 1), ssize_t(1));
        QCOMPARE(ready, 'r');

        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(shared));
        QCOMPARE(QDir::tempPath(), shared);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"is not a folder of this user's own"_s));
        const QString path = SingleInstance::defaultSocketPath(u"vorlet"_s);
        QVERIFY2(!path.startsWith(taken), qPrintable(path));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Did not hand files over to another user's socket"_s));
        QVERIFY(!SingleInstance(strangerSocket).sendToRunning({u"/home/me/site.vorlet"_s}, 2000));
        // The probe does not take the stranger for a running instance: this one listens itself.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"A socket of another user was at"_s));
        QVERIFY(SingleInstance(strangerSocket).listen());

        long long received = -1;
        QCOMPARE(::read(pipeFds[0], &received, sizeof received), ssize_t(sizeof received));
        QCOMPARE(received, 0LL); // bytes the other user was sent
    }

    void signalsBecomeAQuitRequest_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("term") << int(SIGTERM);
        QTest::newRow("int") << int(SIGINT);
        QTest::newRow("hup") << int(SIGHUP);
    }
    void signalsBecomeAQuitRequest()
    {
        QFETCH(int, number);
        Vorlet::App::UnixSignalQuit quit;
        QSignalSpy requested(&quit, &Vorlet::App::UnixSignalQuit::quitRequested);
        ::raise(number);
        QTRY_COMPARE(requested.size(), 1);
        QCOMPARE(requested.first().first().toInt(), number);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
