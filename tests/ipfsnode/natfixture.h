#pragma once

// A host behind NAT, made of network namespaces the test creates and removes itself:
//
//     inside  10.231.1.2 ── 10.231.1.1  router  10.231.2.1 ── 10.231.2.2, .3  outside
//
// The router masquerades what leaves towards the outside, so the outside sees every
// connection from the inside come from 10.231.2.1 and cannot connect back, unless a port is
// forwarded to the inside (`forward`). Made with Wan::Public, the router's outer side and the
// outside are 198.18.2.1 and 198.18.2.2, .3 instead (the benchmarking range: addresses that no
// node takes for a private network, and that are nowhere else either). The namespaces are
// joined by their own veth pairs only: nothing in them reaches this machine's network, and
// their private addresses exist nowhere else. Needs root, iproute2 and nftables; elsewhere
// `available()` is false and `reason()` says why.
//
//     NatFixture nat;
//     if (!nat.available()) QSKIP(qPrintable(nat.reason()));
//     NatFixture::Entered inside(nat, NatFixture::Inside); // this thread and those it starts
//     QProcess::start(nat.launcher(NatFixture::Outside) ...)

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

class NatFixture
{
public:
    enum Side { Inside, Router, Outside };

    static constexpr char InsideHost[] = "10.231.1.2";
    static constexpr char NatHost[] = "10.231.2.1";
    static constexpr char OutsideHost[] = "10.231.2.2";
    static constexpr char SecondOutsideHost[] = "10.231.2.3";

    enum class Wan { Private, Public };

    explicit NatFixture(Wan wan = Wan::Private)
    {
        const QString outer = wan == Wan::Public ? QStringLiteral("198.18.2.") : QStringLiteral("10.231.2.");
        m_hosts = {QString::fromLatin1(InsideHost), outer + QStringLiteral("1"), outer + QStringLiteral("2"),
                   outer + QStringLiteral("3")};
        if (::geteuid() != 0) {
            m_reason = QStringLiteral("network namespaces need root");
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty()) {
            m_reason = QStringLiteral("ip (iproute2) or nft (nftables) is not installed");
            return;
        }
        // The test run's dial guard lets the processes in these namespaces dial one another
        // (their addresses exist only here); children inherit this.
        const QByteArray allowed = qgetenv("VORLET_DIAL_ALLOW");
        const QByteArray ranges = wan == Wan::Public ? "10.231.0.0/16,198.18.2.0/24" : "10.231.0.0/16";
        qputenv("VORLET_DIAL_ALLOW", allowed.isEmpty() ? ranges : allowed + "," + ranges);
        const QString tag = QStringLiteral("vnat%1").arg(QCoreApplication::applicationPid());
        m_names = {tag + QStringLiteral("i"), tag + QStringLiteral("r"), tag + QStringLiteral("o")};
        const QString in = m_names[Inside], rt = m_names[Router], out = m_names[Outside];
        const QList<QStringList> steps = {
            {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), in},
            {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), rt},
            {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), out},
            {QStringLiteral("ip"), QStringLiteral("-n"), rt, QStringLiteral("link"), QStringLiteral("add"),
             QStringLiteral("lan"), QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
             QStringLiteral("name"), QStringLiteral("eth0"), QStringLiteral("netns"), in},
            {QStringLiteral("ip"), QStringLiteral("-n"), rt, QStringLiteral("link"), QStringLiteral("add"),
             QStringLiteral("wan"), QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
             QStringLiteral("name"), QStringLiteral("eth0"), QStringLiteral("netns"), out},
            address(in, QStringLiteral("eth0"), QStringLiteral("10.231.1.2/24")),
            address(rt, QStringLiteral("lan"), QStringLiteral("10.231.1.1/24")),
            address(rt, QStringLiteral("wan"), m_hosts[1] + QStringLiteral("/24")),
            address(out, QStringLiteral("eth0"), m_hosts[2] + QStringLiteral("/24")),
            address(out, QStringLiteral("eth0"), m_hosts[3] + QStringLiteral("/24")),
            up(in, QStringLiteral("eth0")), up(in, QStringLiteral("lo")),
            up(rt, QStringLiteral("lan")), up(rt, QStringLiteral("wan")), up(rt, QStringLiteral("lo")),
            up(out, QStringLiteral("eth0")), up(out, QStringLiteral("lo")),
            {QStringLiteral("ip"), QStringLiteral("-n"), in, QStringLiteral("route"), QStringLiteral("add"),
             QStringLiteral("default"), QStringLiteral("via"), QStringLiteral("10.231.1.1")},
            {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), rt, QStringLiteral("sysctl"),
             QStringLiteral("-qw"), QStringLiteral("net.ipv4.ip_forward=1")},
            {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), rt, QStringLiteral("nft"),
             QStringLiteral("add table ip nat; "
                            "add chain ip nat post { type nat hook postrouting priority 100; }; "
                            "add rule ip nat post oifname \"wan\" masquerade; "
                            "add chain ip nat pre { type nat hook prerouting priority -100; }")},
        };
        for (const QStringList &step : steps) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(step.first(), step.mid(1));
            if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
                || process.exitCode() != 0) {
                m_reason = step.join(QLatin1Char(' ')) + QStringLiteral(" failed: ")
                           + QString::fromLocal8Bit(process.readAll()).trimmed();
                return;
            }
        }
        m_available = true;
    }
    ~NatFixture()
    {
        for (const QString &name : std::as_const(m_names))
            QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name});
    }
    NatFixture(const NatFixture &) = delete;
    NatFixture &operator=(const NatFixture &) = delete;

    bool available() const { return m_available; }
    // The router's outer address, and the outside's first and second.
    QString natHost() const { return m_hosts.value(1); }
    QString outsideHost(int index = 0) const { return m_hosts.value(2 + index); }
    // Connections from the outside to the router's `port` go on to the inside's same port.
    bool forward(quint16 port)
    {
        const QString rule = QStringLiteral("add rule ip nat pre iifname \"wan\" tcp dport %1 dnat to %2:%1")
                                 .arg(port)
                                 .arg(QLatin1StringView(InsideHost));
        return QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), name(Router),
                                                         QStringLiteral("nft"), rule}) == 0;
    }
    QString reason() const { return m_reason; }
    QString name(Side side) const { return m_names.value(side); }
    // A program run through these arguments runs in the namespace.
    QStringList launcher(Side side) const
    {
        return {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), name(side)};
    }

    // The calling thread, and the threads it starts, in a namespace of the fixture while this
    // lives; sockets opened meanwhile stay in it.
    class Entered
    {
    public:
        Entered(const NatFixture &nat, Side side)
        {
            m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            const QByteArray path = "/var/run/netns/" + nat.name(side).toLocal8Bit();
            const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            m_entered = m_home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
            if (target >= 0)
                ::close(target);
        }
        ~Entered()
        {
            if (m_entered)
                ::setns(m_home, CLONE_NEWNET);
            if (m_home >= 0)
                ::close(m_home);
        }
        Entered(const Entered &) = delete;
        Entered &operator=(const Entered &) = delete;
        bool ok() const { return m_entered; }

    private:
        int m_home = -1;
        bool m_entered = false;
    };

private:
    static QStringList address(const QString &ns, const QString &device, const QString &cidr)
    {
        return {QStringLiteral("ip"), QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"), cidr,
                QStringLiteral("dev"), device};
    }
    static QStringList up(const QString &ns, const QString &device)
    {
        return {QStringLiteral("ip"), QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), device,
                QStringLiteral("up")};
    }

    QStringList m_names;
    QStringList m_hosts;
    bool m_available = false;
    QString m_reason;
};
