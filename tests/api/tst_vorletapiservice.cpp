// The DNS-SD announcement against a real avahi-daemon on a private system bus, limited to the
// loopback interface, with avahi-browse as the browser: the name, the port of each publish, and
// the withdrawal. Skipped, saying why, when the daemon cannot be started here.

#include <api/vorletapiservice.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Api::VorletAPIService;

class TestVorletAPIService final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_avahi;
    QString m_skip;

    void write(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The resolved "_vorlet._tcp" services as "name;port" lines.
    static QStringList browse()
    {
        QProcess browser;
        browser.start(u"avahi-browse"_s, {u"-rtp"_s, u"_vorlet._tcp"_s});
        if (!browser.waitForFinished(15'000))
            return {u"avahi-browse hung"_s};
        QStringList found;
        for (const QByteArray &line : browser.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split(';');
            if (fields.value(0) == "=" && fields.size() >= 9)
                found.append(QString::fromUtf8(fields[3]).replace(u"\\032"_s, u" "_s) + u';' + QString::fromUtf8(fields[8]));
        }
        return found;
    }

    static bool seen(const QString &expected)
    {
        for (int i = 0; i < 20; ++i) {
            if (browse().contains(expected))
                return true;
            QTest::qWait(250);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString socket = m_dir.filePath(u"system_bus_socket"_s);
        write(u"bus.conf"_s, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>system</type>"
                             "<listen>unix:path=" + socket.toUtf8() + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                             "</policy></busconfig>\n");
        // Loopback only: nothing is sent to the network.
        write(u"avahi.conf"_s, "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                               "[wide-area]\nenable-wide-area=no\n[publish]\npublish-workstation=no\npublish-hinfo=no\n");
        m_bus.start(u"dbus-daemon"_s, {u"--config-file="_s + m_dir.filePath(u"bus.conf"_s), u"--nofork"_s, u"--print-address"_s});
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(5000)) {
            m_skip = u"no private system bus could be started"_s;
            return;
        }
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socket.toUtf8());
        m_avahi.setProcessChannelMode(QProcess::MergedChannels);
        // Its multicast group is reached over loopback only (allow-interfaces=lo): the test
        // run's dial guard is told so.
        QProcessEnvironment avahiEnvironment = QProcessEnvironment::systemEnvironment();
        avahiEnvironment.insert(u"VORLET_DIAL_ALLOW"_s, u"224.0.0.251/32"_s);
        m_avahi.setProcessEnvironment(avahiEnvironment);
        m_avahi.start(u"avahi-daemon"_s, {u"-f"_s, m_dir.filePath(u"avahi.conf"_s), u"--no-drop-root"_s, u"--no-chroot"_s,
                                          u"--no-rlimits"_s});
        QByteArray log;
        while (m_avahi.waitForReadyRead(5000)) {
            log += m_avahi.readAll();
            if (log.contains("Server startup complete"))
                return;
        }
        m_skip = u"avahi-daemon did not start on the private system bus: "_s + QString::fromUtf8(log).trimmed();
    }

    void cleanupTestCase()
    {
        for (QProcess *process : {&m_avahi, &m_bus}) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }

    void announcesTheBoundPort()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        const QString name = VorletAPIService::serviceName();
        QVERIFY(name.startsWith(u"Vorlet on "_s));
        VorletAPIService service;
        service.publish(41001);
        QVERIFY2(seen(name + u";41001"_s), qPrintable(browse().join(u", "_s)));
        // A relaunch on another port announces that port, not the first one.
        service.publish(41002);
        QVERIFY2(seen(name + u";41002"_s), qPrintable(browse().join(u", "_s)));
        QVERIFY(!browse().contains(name + u";41001"_s));
        // Switched off: the announcement goes.
        service.withdraw();
        QTRY_VERIFY_WITH_TIMEOUT(browse().isEmpty(), 10'000);
    }
};

QTEST_GUILESS_MAIN(TestVorletAPIService)
#include "tst_vorletapiservice.moc"
