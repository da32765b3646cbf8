/*
 * The constructor builds a chain in which each step needs the one before: the config file, the bus
 * daemon, the address it prints, the mock started with that address, and a connection to the same
 * bus. A step that fails returns early or leaves the name unregistered, so tests check isReady()
 * before they use the service. Calls are then read back from the log file that the mock process
 * writes.
 */
#pragma once

// A private D-Bus session bus with a mock notification service (python3-dbusmock) on it, whose
// log of method calls the tests read. The bus starts no services of its own: a call to anything
// else (the secret store, say) fails at once instead of waiting on an activation.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

class MockNotificationService final
{
public:
    MockNotificationService()
    {
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)
            || config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig>\n"
                            "  <type>session</type>\n"
                            "  <listen>unix:tmpdir=/tmp</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n")
                   < 0)
            return;
        // Closing flushes the text to disk before the bus daemon reads it.
        config.close();
        // --nofork keeps the daemon as the direct child that the destructor can end.
        // --print-address=1 writes the address to standard output, which is needed since the
        // socket's name under /tmp is chosen at run time.
        m_busDaemon.start(QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
        if (!m_busDaemon.waitForStarted(5000) || !m_busDaemon.waitForReadyRead(5000))
            return;
        m_address = QString::fromUtf8(m_busDaemon.readLine().trimmed());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without this the mock would join the bus of the surrounding session.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(environment);
        m_mock.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-t"),
                      QStringLiteral("notification_daemon"), QStringLiteral("-l"), logPath()});
        // connectToBus() hands back an existing connection if the name is already in use, so each
        // instance makes a name of its own.
        m_connectionName = QUuid::createUuid().toString();
        m_bus = QDBusConnection::connectToBus(m_address, m_connectionName);
        const QDeadlineTimer deadline(10'000);
        // The mock needs time to start and claim its name, so the bus is asked every 20 ms for up
        // to 10 s.
        while (!deadline.hasExpired()
               && !m_bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
            QThread::msleep(20);
    }
    ~MockNotificationService()
    {
        QDBusConnection::disconnectFromBus(m_connectionName);
        // The mock goes first, while its bus still runs. Each process has 3 s to end before it is
        // killed.
        for (QProcess *process : {&m_mock, &m_busDaemon}) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(3000);
        }
    }

    bool isReady() const
    {
        // The connection is checked first, as the interface can be used only on a connected bus.
        return m_bus.isConnected()
               && m_bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
    }
    QDBusConnection bus() const { return m_bus; }
    QString address() const { return m_address; }
    // One line per Notify call: its arguments as the mock logs them.
    QStringList notifyCalls() const
    {
        QFile log(logPath());
        QStringList calls;
        if (!log.open(QIODevice::ReadOnly))
            return calls;
        for (const QByteArray &line : log.readAll().split('\n')) {
            // The marker is 8 characters long, so a line ending in ` Notify "Vorlet" 0` yields
            // `"Vorlet" 0`. Lines for other methods are skipped.
            const qsizetype at = line.indexOf(" Notify ");
            if (at >= 0)
                calls << QString::fromUtf8(line.mid(at + 8));
        }
        return calls;
    }

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("calls.log")); }

    QTemporaryDir m_dir;
    QProcess m_busDaemon;
    QProcess m_mock;
    QString m_address;
    QString m_connectionName;
    // Unconnected until the constructor has the bus address.
    QDBusConnection m_bus{QString()};
};
