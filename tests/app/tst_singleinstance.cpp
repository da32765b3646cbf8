#include <app/singleinstance.h>
#include <app/unixsignalquit.h>

#include <QFileInfo>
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
            [&] { sent = second.sendToRunning({u"/tmp/a.vorlet"_s, u"/tmp/x/../b.post"_s}); }));
        sender->start();
        QTRY_COMPARE(opened.size(), 1);
        QTRY_VERIFY(sender->isFinished());
        QVERIFY(sent);
        QCOMPARE(opened.first().first().toStringList(), (QStringList{u"/tmp/a.vorlet"_s, u"/tmp/b.post"_s}));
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
