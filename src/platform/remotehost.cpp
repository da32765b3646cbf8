/*
 * Sorts hosts into loopback, local and public, and decides by that whether a redirect may be
 * followed. A host first goes through literalReach(), which answers for written-out addresses and
 * localhost without a lookup. Other names are resolved on a worker while the coroutine is
 * suspended, and the addresses found are judged by reachOf(). mayFetch() does this for the target
 * and, only if that is not public, for the origin, then leaves the decision to mayLead(). No
 * result is kept between calls.
 */
#include "remotehost.h"

#include "poolwork.h"

#include <QFutureWatcher>
#include <QHostInfo>
#include <QNetworkReply>

#include <arpa/inet.h>

#include <coroutine>

using namespace Qt::StringLiterals;

namespace Vorlet::RemoteHost {

static bool inRange(quint32 address, quint32 network, int bits)
{
    const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
    return (address & mask) == (network & mask);
}

static Reach reachOfIPv4(quint32 a)
{
    if (inRange(a, 0x7F000000, 8) || inRange(a, 0x00000000, 8))
        return Reach::Loopback;
    static constexpr struct
    {
        quint32 network;
        int bits;
    } local[] = {
        {0x0A000000, 8},  // 10/8
        {0x64400000, 10}, // 100.64/10, shared (carrier-grade NAT)
        {0xA9FE0000, 16}, // 169.254/16, link-local
        {0xAC100000, 12}, // 172.16/12
        {0xC0000000, 24}, // 192.0.0/24
        {0xC0A80000, 16}, // 192.168/16
        {0xC6120000, 15}, // 198.18/15
        {0xE0000000, 3},  // 224/4 multicast, 240/4 reserved and the broadcast address
    };
    for (const auto &range : local) {
        if (inRange(a, range.network, range.bits))
            return Reach::Local;
    }
    return Reach::Public;
}

Reach reachOf(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return reachOfIPv4(address.toIPv4Address());
    // An address of neither protocol, such as a null one, must not pass as public.
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return Reach::Local;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped); // ::ffff:a.b.c.d
    if (mapped)
        return reachOfIPv4(v4);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    bool zeroPrefix = true;
    for (int i = 0; i < 15; ++i)
        zeroPrefix = zeroPrefix && bytes[i] == 0;
    if (zeroPrefix && (bytes[15] == 0 || bytes[15] == 1)) // :: and ::1
        return Reach::Loopback;
    if ((bytes[0] & 0xFE) == 0xFC                         // fc00::/7, unique local
        || (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) // fe80::/10, link-local
        || (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0xC0) // fec0::/10, site-local
        || bytes[0] == 0xFF)                               // multicast
        return Reach::Local;
    return Reach::Public;
}

std::optional<Reach> literalReach(const QString &text)
{
    QString host = text.toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return std::nullopt;
    if (host == u"localhost"_s || host.endsWith(u".localhost"_s))
        return Reach::Loopback;
    QHostAddress address;
    if (address.setAddress(host))
        return reachOf(address);
    // The forms inet_aton() reads and a connection would take: "127.1", "0x7f.1", "2130706433".
    const bool numeric = std::all_of(host.cbegin(), host.cend(), [](QChar c) {
        return c.isDigit() || c == u'.' || c == u'x' || (c >= u'a' && c <= u'f');
    });
    if (numeric && host.at(0).isDigit()) {
        in_addr parsed{};
        if (::inet_aton(host.toLatin1().constData(), &parsed) != 0)
            return reachOfIPv4(ntohl(parsed.s_addr));
    }
    return std::nullopt;
}

bool mayLead(Reach origin, Reach target)
{
    return target == Reach::Public || target == origin;
}

namespace {

// Waits for a lookup on a worker through a watcher in the waiting thread.
class LookupResult final
{
public:
    explicit LookupResult(QFuture<QList<QHostAddress>> future) : m_future(std::move(future)) {}
    bool await_ready() const noexcept { return m_future.isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        auto *watcher = new QFutureWatcher<QList<QHostAddress>>;
        // Connected before setFuture(), so that a lookup finishing in between is not missed. The
        // signal arrives through the waiting thread's event loop, which must be running for the
        // coroutine to resume.
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, waiter] {
            watcher->deleteLater();
            waiter.resume();
        });
        watcher->setFuture(m_future);
    }
    QList<QHostAddress> await_resume() { return PoolWork::resultOf(m_future); }

private:
    QFuture<QList<QHostAddress>> m_future;
};

} // namespace

QCoro::Task<std::optional<Reach>> hostReach(QUrl url)
{
    const QString host = url.host();
    if (const std::optional<Reach> literal = literalReach(host))
        co_return literal;
    if (host.isEmpty())
        co_return std::nullopt;
    LookupResult lookup(PoolWork::run([host] { return QHostInfo::fromName(host).addresses(); }));
    const QList<QHostAddress> addresses = co_await lookup;
    if (addresses.isEmpty())
        co_return std::nullopt;
    Reach inward = Reach::Public;
    for (const QHostAddress &address : addresses) {
        const Reach reach = reachOf(address);
        if (reach == Reach::Loopback)
            co_return Reach::Loopback;
        if (reach == Reach::Local)
            inward = Reach::Local;
    }
    co_return inward;
}

QCoro::Task<bool> mayFetch(QUrl origin, QUrl target)
{
    const std::optional<Reach> to = co_await hostReach(target);
    if (!to)
        co_return false;
    if (*to == Reach::Public)
        co_return true;
    const std::optional<Reach> from = co_await hostReach(origin);
    // An origin of unknown reach counts as public, so it cannot open a local target.
    co_return mayLead(from.value_or(Reach::Public), *to);
}

QCoro::Task<> verifyRedirect(QPointer<QNetworkReply> reply, QUrl origin, QUrl target, std::function<void()> refused)
{
    const QString scheme = target.scheme().toLower();
    bool allowed = false;
    if (target.isValid() && !target.host().isEmpty() && (scheme == u"http"_s || scheme == u"https"_s))
        allowed = co_await mayFetch(origin, target);
    // The reply may have been deleted or have finished during the lookup, hence the guarded
    // pointer and this second look.
    if (!reply || reply->isFinished())
        co_return;
    if (allowed) {
        Q_EMIT reply->redirectAllowed();
        co_return;
    }
    // Called before abort(), which finishes the reply, so the caller learns of the refusal first.
    refused();
    reply->abort();
}

} // namespace Vorlet::RemoteHost
