/*
 * Looks up TXT records, through the system's resolver or by DNS-over-HTTPS, and caches the
 * answers. lookupTxt picks the resolver whose suffix fits the name, tries the cache, then runs
 * systemLookup or httpsLookup under one deadline and keeps a successful answer for its TTL. Both
 * read the reply with readTxtAnswer, which checks the message against the question. The cache is
 * global to the process and guarded by a mutex, so DnsResolvers objects share it; its key holds
 * the server as well as the name, which keeps the answers of different resolvers apart.
 */
#include "dnsresolvers.h"

#include <QDateTime>
#include <QHostAddress>
#include <QUrl>

#include <httplib.h>

#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

using Clock = DnsResolvers::Clock;

struct CachedAnswer
{
    TxtAnswer answer;
    // On the steady clock, so setting the system time neither ages an entry nor prolongs it.
    Clock::time_point expires;
};

std::mutex cacheMutex;
std::unordered_map<std::string, CachedAnswer> cache;

std::optional<TxtAnswer> cached(const QByteArray &key)
{
    std::lock_guard lock(cacheMutex);
    const auto found = cache.find(key.toStdString());
    if (found == cache.end())
        return std::nullopt;
    // Expired entries go when they are asked for; those nobody asks for again stay until keep()
    // needs room.
    if (found->second.expires <= Clock::now()) {
        cache.erase(found);
        return std::nullopt;
    }
    return found->second.answer;
}

void keep(const QByteArray &key, const TxtAnswer &answer)
{
    // An answer without records has a TTL of 0, so it is not kept and the name is asked again next
    // time.
    if (answer.ttl <= std::chrono::seconds(0))
        return;
    std::lock_guard lock(cacheMutex);
    const auto now = Clock::now();
    // Expired entries make room first. If the cache is still full, whichever entry the hash map
    // lists first goes, not the oldest.
    if (int(cache.size()) >= DnsResolvers::MaxCachedNames) {
        std::erase_if(cache, [now](const auto &entry) { return entry.second.expires <= now; });
        if (int(cache.size()) >= DnsResolvers::MaxCachedNames)
            cache.erase(cache.begin());
    }
    // A TTL of 172800 seconds, two days, is cut to MaxTtl, 86400.
    cache[key.toStdString()] = {answer, now + std::min(answer.ttl, DnsResolvers::MaxTtl)};
}

QByteArray fullyQualified(const QByteArray &name)
{
    // One spelling for comparing names and for cache keys: "Example.ORG" and "example.org." both
    // become "example.org.".
    QByteArray out = name.toLower();
    if (!out.endsWith('.'))
        out += '.';
    return out;
}

// Through the system's resolver (or VORLET_DNS_RESOLVER's server, "127.0.0.1:5353", which
// tests start on loopback; IPv4 only), its tries spread over the time left before `deadline`.
// No answer at all counts as no records.
TxtAnswer systemLookup(const QByteArray &name, Clock::time_point deadline)
{
    // Truncated to whole seconds, so with less than a full second left no query is sent and the
    // answer is empty.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
    if (left < std::chrono::seconds(1))
        return {};
    struct __res_state state {};
    if (res_ninit(&state) != 0)
        return {};
    // Two tries, each waiting at most half of what is left (the resolver counts whole seconds).
    state.retry = 2;
    // With just under ten seconds left the count is 9, and each try waits 9 / 2 = 4 seconds. One
    // second left gives 0, which the clamp raises to 1.
    state.retrans = int(std::clamp<std::chrono::seconds::rep>(left.count() / 2, 1, 5));
    const QByteArray resolver = qgetenv("VORLET_DNS_RESOLVER");
    if (!resolver.isEmpty()) {
        const qsizetype colon = resolver.lastIndexOf(':');
        const QHostAddress host(QString::fromLatin1(resolver.left(colon)));
        const int port = colon > 0 ? resolver.mid(colon + 1).toInt() : 53;
        // When the host is not IPv4 or the port is out of range, the servers that res_ninit set up
        // stay in use.
        if (host.protocol() == QAbstractSocket::IPv4Protocol && port > 0 && port < 65536) {
            state.nscount = 1;
            state.nsaddr_list[0].sin_family = AF_INET;
            state.nsaddr_list[0].sin_port = htons(quint16(port));
            // toIPv4Address() gives host byte order, while the resolver state wants network order,
            // as for the port.
            state.nsaddr_list[0].sin_addr.s_addr = htonl(host.toIPv4Address());
        }
    }
    QByteArray answer(8192, '\0');
    const int length = res_nquery(&state, name.constData(), ns_c_in, ns_t_txt,
                                  reinterpret_cast<unsigned char *>(answer.data()), int(answer.size()));
    // Closed before the length is looked at, so both ways out have released the state.
    res_nclose(&state);
    if (length <= 0)
        return {};
    // An unreadable reply becomes an empty answer too: this way of looking up reports no errors,
    // unlike httpsLookup.
    return DnsResolvers::readTxtAnswer(answer.left(length), name).value_or(TxtAnswer{});
}

Vorlet::Result<TxtAnswer> httpsLookup(const QString &resolver, const QByteArray &name, Clock::time_point deadline)
{
    const QUrl url(resolver);
    const QString host = url.host();
    const bool https = url.scheme() == u"https"_s;
    // Plain HTTP only to a resolver on this machine: answers off it could be forged on the way.
    if (!url.isValid() || host.isEmpty() || !(https || (url.scheme() == u"http"_s && QHostAddress(host).isLoopback())))
        return fail(ErrorCode::Invalid, u"DNS resolver URL must use https: "_s + resolver);
    const std::string scheme = https ? "https://" : "http://";
    const int port = url.port(https ? 443 : 80);
    // QUrl::host() gives an IPv6 address without brackets, but the client's URL needs them to tell
    // the address from the port.
    const bool ipv6 = QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
    const QString failed = u"DNS-over-HTTPS lookup of "_s + QString::fromLatin1(name) + u" failed: "_s;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds(0))
        return fail(ErrorCode::Timeout, failed + u"no answer in time"_s);
    httplib::Client client(scheme + (ipv6 ? "[" + host.toStdString() + "]" : host.toStdString()) + ':' + std::to_string(port));
    // Each timeout gets the whole time left and bounds one phase or one read, so together they
    // could run past the deadline; the receiver and the watchdog below hold the total.
    client.set_connection_timeout(left);
    client.set_read_timeout(left);
    client.set_write_timeout(left);
    if (https)
        client.enable_server_certificate_verification(true);
    std::string path = url.path(QUrl::FullyEncoded).toStdString();
    if (path.empty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toStdString();
    const QByteArray query = DnsResolvers::txtQuery(name);
    std::string body;
    bool tooBig = false;
    // Atomic because the receiver, on this thread, and the watchdog, on its own, can both set it.
    // tooBig is touched on this thread alone.
    std::atomic<bool> tooSlow = false;
    httplib::Headers headers{{"Accept", "application/dns-message"}};
    httplib::Request request;
    request.method = "POST";
    request.path = path;
    request.headers = headers;
    request.set_header("Content-Type", "application/dns-message");
    request.body = query.toStdString();
    request.content_receiver = [&](const char *data, size_t length, uint64_t, uint64_t) {
        if (Clock::now() > deadline) {
            tooSlow = true;
            return false;
        }
        // Checked before appending, so body stays within MaxAnswerSize: with 65000 bytes held, a
        // chunk of 600 would make 65600, over 65536, and ends the transfer.
        if (body.size() + length > size_t(DnsResolvers::MaxAnswerSize)) {
            tooBig = true;
            return false;
        }
        body.append(data, length);
        return true;
    };
    // The read timeout holds for each read only: a resolver that sends its headers a byte at a
    // time is cut off at the deadline by closing the connection under the exchange.
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::thread watchdog([&] {
        // wait_until releases the mutex while it sleeps and returns true as soon as done is set,
        // so a quick exchange does not hold the thread until the deadline.
        std::unique_lock lock(doneMutex);
        if (doneChanged.wait_until(lock, deadline, [&] { return done; }))
            return;
        tooSlow = true;
        while (!done) {
            client.stop(); // again until it takes: the socket may still be connecting
            doneChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
        }
    });
    const auto reply = client.send(request);
    {
        // done changes under the mutex, or the watchdog could miss the wake-up between testing
        // done and going to sleep.
        std::lock_guard lock(doneMutex);
        done = true;
    }
    doneChanged.notify_all();
    // The watchdog uses client and the locals above by reference, so it must have ended before
    // this function returns and they are destroyed.
    watchdog.join();
    if (tooBig)
        return fail(ErrorCode::Invalid, failed + u"the answer is too large"_s);
    // tooSlow is tested ahead of the reply, so an exchange the watchdog cut off reads as a timeout
    // and not as a network error. A failure within the last second before the deadline counts as
    // one too, since the client's own timeouts run out about then.
    if (tooSlow || (!reply && Clock::now() + std::chrono::seconds(1) >= deadline))
        return fail(ErrorCode::Timeout, failed + u"no answer in time"_s);
    if (!reply)
        return fail(ErrorCode::Network, failed + QString::fromStdString(httplib::to_string(reply.error())));
    if (reply->status != 200)
        return fail(ErrorCode::Network, failed + u"status "_s + QString::number(reply->status));
    auto answer = DnsResolvers::readTxtAnswer(QByteArray::fromStdString(body), name);
    if (!answer)
        return fail(answer.error().code, failed + answer.error().message);
    return answer;
}

} // namespace

DnsResolvers DnsResolvers::fromConfig(const QJsonObject &config)
{
    // The default goes in first, so the configuration can replace it, or remove it with an empty
    // URL and send "eth." names to the system resolver.
    DnsResolvers resolvers;
    resolvers.m_resolvers.insert("eth.", QString::fromLatin1(DefaultEthResolver));
    const QJsonObject configured = config[u"DNS"_s][u"Resolvers"_s].toObject();
    for (auto entry = configured.begin(); entry != configured.end(); ++entry) {
        // Brought to the form that resolverFor compares with: "ETH" becomes "eth.".
        QByteArray suffix = entry.key().toUtf8().toLower();
        if (!suffix.endsWith('.'))
            suffix += '.';
        const QString url = entry.value().toString();
        if (url.isEmpty())
            resolvers.m_resolvers.remove(suffix);
        else
            resolvers.m_resolvers.insert(suffix, url);
    }
    return resolvers;
}

QString DnsResolvers::resolverFor(const QByteArray &name) const
{
    const QByteArray fqdn = fullyQualified(name);
    QByteArray best;
    QString url;
    for (auto entry = m_resolvers.begin(); entry != m_resolvers.end(); ++entry) {
        const QByteArray &suffix = entry.key();
        // The dot in front makes the match fall on a label boundary: "example.org." fits
        // "a.example.org." but not "notexample.org.". The root suffix "." needs its own test, as
        // the dot in front would make it "..".
        const bool matches = suffix == "." || fqdn == suffix || fqdn.endsWith(QByteArray('.' + suffix));
        if (matches && suffix.size() > best.size()) {
            best = suffix;
            url = entry.value();
        }
    }
    return url;
}

Vorlet::Result<TxtAnswer> DnsResolvers::lookupTxt(const QByteArray &name, bool useCache,
                                                  std::optional<Clock::time_point> deadline) const
{
    const QString resolver = resolverFor(name);
    // The environment variable is part of the key for system lookups, so pointing it at another
    // server does not bring up answers from the one before.
    const QByteArray server = resolver.isEmpty() ? qgetenv("VORLET_DNS_RESOLVER") : resolver.toUtf8();
    const QByteArray key = server + ' ' + fullyQualified(name);
    if (useCache) {
        if (auto hit = cached(key))
            return *hit;
    }
    // A caller's deadline can shorten the time but not stretch it past Timeout.
    const auto until = std::min(deadline.value_or(Clock::time_point::max()), Clock::now() + Timeout);
    Vorlet::Result<TxtAnswer> answer = resolver.isEmpty() ? Vorlet::Result<TxtAnswer>(systemLookup(name, until))
                                                          : httpsLookup(resolver, name, until);
    // Errors are not kept, so the next call tries the resolver again. Without useCache the cache
    // is neither read nor filled.
    if (answer && useCache)
        keep(key, *answer);
    return answer;
}

QByteArray DnsResolvers::txtQuery(const QByteArray &name)
{
    // Id 0 as DNS-over-HTTPS asks (the reply is cacheable), recursion desired, one question.
    QByteArray out = QByteArray::fromHex("000001000001000000000000");
    for (const QByteArray &label : name.split('.')) {
        // Skipping empty labels makes "example.org." and "example.org" the same query; an empty
        // one would write a zero length, which ends the name early.
        if (label.isEmpty())
            continue;
        // Each label follows its length byte, 7 "example" 3 "org". DNS allows at most 63 bytes a
        // label, which this code does not check; lookupDnsLink gets that from isDomainName.
        out += char(label.size());
        out += label;
    }
    out += QByteArray::fromHex("0000100001"); // root, TXT, IN
    return out;
}

Vorlet::Result<TxtAnswer> DnsResolvers::readTxtAnswer(const QByteArray &message, const QByteArray &name)
{
    ns_msg parsed;
    // The size is tested first, which also keeps the cast to int in range.
    if (message.size() > MaxAnswerSize
        || ns_initparse(reinterpret_cast<const unsigned char *>(message.constData()), int(message.size()), &parsed) != 0)
        return fail(ErrorCode::Parse, u"the answer is not a DNS message"_s);
    if (!(ns_msg_getflag(parsed, ns_f_qr)) || ns_msg_count(parsed, ns_s_qd) != 1)
        return fail(ErrorCode::Parse, u"the answer is not a reply to one question"_s);
    ns_rr question;
    // The reply must repeat the name and type asked for. Comparing the qualified forms lets a
    // difference in letter case or a final dot pass.
    if (ns_parserr(&parsed, ns_s_qd, 0, &question) != 0
        || fullyQualified(QByteArray(ns_rr_name(question))) != fullyQualified(name) || ns_rr_type(question) != ns_t_txt)
        return fail(ErrorCode::Parse, u"the answer is for another question"_s);
    const int rcode = ns_msg_getflag(parsed, ns_f_rcode);
    // A name that does not exist is a success with no records, while other error codes are
    // failures.
    if (rcode == ns_r_nxdomain)
        return TxtAnswer{};
    if (rcode != ns_r_noerror)
        return fail(ErrorCode::Network, u"the resolver answered with error "_s + QString::number(rcode));
    TxtAnswer answer;
    bool first = true;
    for (int i = 0; i < ns_msg_count(parsed, ns_s_an); ++i) {
        ns_rr record;
        if (ns_parserr(&parsed, ns_s_an, i, &record) != 0)
            return fail(ErrorCode::Parse, u"the answer has a broken record"_s);
        // Records of other types, such as a CNAME on the way to the text, are passed over.
        if (ns_rr_type(record) != ns_t_txt || ns_rr_class(record) != ns_c_in)
            continue;
        const unsigned char *data = ns_rr_rdata(record);
        const int size = ns_rr_rdlen(record);
        QByteArray text;
        // TXT data is a run of pieces, each a length byte and that many bytes, joined here without
        // a separator: 3 "abc" 2 "de" gives "abcde". A length that points past the record's end
        // fails the whole answer.
        for (int pos = 0; pos < size;) {
            const int part = data[pos++];
            if (pos + part > size)
                return fail(ErrorCode::Parse, u"the answer has a broken text record"_s);
            text.append(reinterpret_cast<const char *>(data + pos), part);
            pos += part;
        }
        answer.texts.append(text);
        const std::chrono::seconds ttl(ns_rr_ttl(record));
        // The shortest TTL counts: 300 and 60 give 60. The first record sets it outright, as the
        // initial 0 would win each comparison.
        answer.ttl = first ? ttl : std::min(answer.ttl, ttl);
        first = false;
    }
    return answer;
}

void DnsResolvers::clearCache()
{
    // Empties the cache for every DnsResolvers object in the process.
    std::lock_guard lock(cacheMutex);
    cache.clear();
}

} // namespace IpfsNode
