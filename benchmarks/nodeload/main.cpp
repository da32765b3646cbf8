// The node under load, in one run, against a node of its own on loopback:
//   flood     an honest request for a local page, and one of the RPC, each timed (p50/p99)
//             alone and beside F connections asking for content nobody has, while a connected
//             peer takes every bitswap want and never answers;
//   readers   the node's resident memory while R clients read a 32 MiB file at about 4 KiB/s,
//             and a few seconds after they have gone;
//   peers     the node's resident memory while P peers each send S complete 4 MiB DHT messages
//             at once, and after;
//   stop      how long the node takes to end after SIGTERM, once up, and in the middle of a
//             flood of requests waiting on the network.
// The load average and the processors this process may use are printed with the figures.
//
//     bench_nodeload [--flood F] [--readers R] [--peers P] [--streams S] [--requests N]

#include "../median.h"
#include "../takeoption.h"

#include "dhtflood.h"
#include "nodefixture.h"
#include "nodepeer.h"
#include "processmemory.h"
#include "rawconnection.h"
#include "silentbitswappeer.h"

#include <bitswap/bitswapmessage.h>
#include <dht/dhtmessage.h>
#include <formats/cid.h>
#include <formats/multiaddress.h>
#include <formats/multibase.h>
#include <keys/ed25519key.h>
#include <p2p/swarm/swarm.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <sched.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace IpfsNode;

namespace {

// Takes the list by value, so sorting leaves the caller's order alone; an empty list gives "-"
// before any index is worked out.
std::string percentiles(std::vector<double> ms)
{
    if (ms.empty())
        return "-";
    std::sort(ms.begin(), ms.end());
    // The rank is cut down to a whole index: for 200 requests p50 reads ms[100] and p99 ms[198].
    // The min holds the index inside the list should q ever be 1.
    const auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    char text[96];
    std::snprintf(text, sizeof text, "p50 %.1f ms, p99 %.1f ms (%zu requests)", at(0.5), at(0.99), ms.size());
    return text;
}

// `count` honest requests, one after the other: the gateway's page and the RPC's version.
void timeHonest(const NodeFixture &node, const QByteArray &cid, int count, std::vector<double> &page,
                std::vector<double> &rpc, int &failed)
{
    // The next request starts only when the last one has ended, so a slow node lowers the rate of
    // asking instead of building up a queue of honest requests.
    for (int i = 0; i < count; ++i) {
        QElapsedTimer took;
        took.start();
        const int status = request(node.gatewayPort(), "GET", "/ipfs/" + cid, {}, 10).status;
        if (status != 200)
            std::printf("an honest page was answered %d after %.0f ms\n", status, double(took.elapsed()));
        failed += status == 200 ? 0 : 1;
        // A failed request is timed as well, so refusals and timeouts show in the percentiles and
        // in `failed` alike.
        page.push_back(double(took.nsecsElapsed()) / 1e6);
        took.restart();
        const int rpcStatus = request(node.apiPort(), "POST", "/api/v0/version", {}, 10).status;
        if (rpcStatus != 200)
            std::printf("an RPC request was answered %d after %.0f ms\n", rpcStatus, double(took.elapsed()));
        failed += rpcStatus == 200 ? 0 : 1;
        rpc.push_back(double(took.nsecsElapsed()) / 1e6);
    }
}

qint64 mib(qint64 kib)
{
    // Whole MiB, the rest dropped: 2047 KiB prints as 1.
    return kib / 1024;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // A missing option, text that is not a number, zero and negative values all give the fallback,
    // so the loops and divisions below work with counts of at least 1.
    const auto number = [&args](const QString &name, int fallback) {
        bool ok = false;
        const int value = takeOption(args, name).toInt(&ok);
        return ok && value > 0 ? value : fallback;
    };
    const int flood = number(u"--flood"_s, 1000);
    const int readers = number(u"--readers"_s, 1000);
    const int peers = number(u"--peers"_s, 100);
    const int streams = number(u"--streams"_s, 10);
    const int requests = number(u"--requests"_s, 200);

    cpu_set_t cpus;
    // Cleared first, so a failed sched_getaffinity leaves a count of 0 and not stray bits.
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("load average %.2f, %d processors\n", loadAverage(), CPU_COUNT(&cpus));

    NodeFixture node;
    if (!node.isReady()) {
        std::fprintf(stderr, "the node did not start: %s\n", qPrintable(node.errorString()));
        return 1;
    }
    // Valid until the node is stopped in the last section; the memory figures before that are all
    // read through it.
    const qint64 pid = node.daemonProcess()->processId();
    QTemporaryDir dir;
    // Writes the content to the temporary folder and has the node's own command add it. The result
    // is the CID alone, trimmed of its newline so that it fits into a request path, or empty when
    // the file could not be written in full.
    const auto addFile = [&](const QString &name, const QByteArray &content) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QByteArray();
        // QFile buffers its writes; without the close the other process could read a file that is
        // still short.
        file.close();
        return node.run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, file.fileName()}).out.trimmed();
    };
    const QByteArray page = addFile(u"page.html"_s, "<p>an honest page</p>\n");
    QByteArray large(32 << 20, '\0');
    // Only bits 13 to 20 of the product are kept, so the bytes vary from place to place and the
    // pattern repeats every 2 MiB. For i = 1, 2654435761 >> 13 is 324027, whose low byte is 187.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 2654435761u) >> 13);
    const QByteArray largeCid = addFile(u"large.bin"_s, large);
    if (page.isEmpty() || largeCid.isEmpty()) {
        std::fprintf(stderr, "could not add the files\n");
        return 1;
    }
    std::printf("node idle: %lld MiB resident\n", mib(residentKiB(pid)));

    // Flood.
    {
        // Connected before the first timing and kept for the whole block, so the figures alone and
        // beside the flood differ by the flood and not by the peer.
        SilentBitswapPeer silent;
        apiPost(node, "/api/v0/swarm/connect?arg=" + QUrl::toPercentEncoding(silent.address()));
        std::vector<double> pageAlone, rpcAlone, pageFlood, rpcFlood;
        int failed = 0;
        timeHonest(node, page, requests, pageAlone, rpcAlone, failed);
        // Shared with the flooding thread, hence atomic: this thread clears `flooding`, the other
        // one counts `refused`.
        std::atomic<bool> flooding = true;
        std::atomic<int> refused = 0;
        std::thread flooder([&] {
            std::vector<std::unique_ptr<RawConnection>> open;
            int next = 0;
            // The counter makes each text, and so each CID, a new one; a repeated CID could be
            // answered from what the node remembers of the last search. The CID is computed here
            // and its content is never added.
            const auto ask = [&](RawConnection &connection) {
                const QByteArray content = "absent " + QByteArray::number(next++);
                connection.send("GET /ipfs/" + Cid::forBlock(1, Codec::Raw, content).toText()
                                + " HTTP/1.1\r\nHost: x\r\n\r\n");
            };
            for (int i = 0; i < flood; ++i) {
                open.push_back(std::make_unique<RawConnection>(node.gatewayPort()));
                ask(*open.back());
            }
            // Each connection asks again once answered, or anew once closed.
            while (flooding) {
                for (auto &connection : open) {
                    char buffer[4096];
                    // Does not block, so a connection still waiting for its answer cannot hold up
                    // the rest of the round.
                    const ssize_t got = ::recv(connection->fd(), buffer, sizeof buffer, MSG_DONTWAIT);
                    // Twelve bytes reach just to the end of the status code: eight for "HTTP/1.1",
                    // a space and three digits.
                    if (got > 12 && (std::memcmp(buffer, "HTTP/1.1 429", 12) == 0 || std::memcmp(buffer, "HTTP/1.1 503", 12) == 0))
                        ++refused;
                    // Zero means the node closed the connection, and an error other than "nothing
                    // yet" means it is broken; both get a new connection. With EAGAIN neither
                    // branch runs and the request goes on waiting.
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                        connection = std::make_unique<RawConnection>(node.gatewayPort());
                        ask(*connection);
                    } else if (got > 0) {
                        ask(*connection);
                    }
                }
                // Paces the flood: a connection that is refused at once asks again at most about
                // 50 times a second.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // A head start, so that the timed requests meet a flood already under way.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        timeHonest(node, page, requests, pageFlood, rpcFlood, failed);
        // Cleared before the join, or the thread would never leave its loop. The join comes before
        // `refused` is read and before the locals the thread refers to go away.
        flooding = false;
        flooder.join();
        std::printf("honest page alone:        %s\n", percentiles(pageAlone).c_str());
        std::printf("honest page beside flood: %s\n", percentiles(pageFlood).c_str());
        std::printf("RPC alone:                %s\n", percentiles(rpcAlone).c_str());
        std::printf("RPC beside flood:         %s\n", percentiles(rpcFlood).c_str());
        std::printf("flood of %d connections for absent content: %d answers refused at once, %d honest requests failed\n",
                    flood, refused.load(), failed);
    }

    // Slow readers.
    {
        const qint64 before = residentKiB(pid);
        const QByteArray ask = "GET /ipfs/" + largeCid + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        std::vector<std::unique_ptr<RawConnection>> slow;
        // From as many loopback addresses as it takes to stay within a client's connections.
        std::vector<std::string> from;
        for (int i = 0; i < (readers + 199) / 200; ++i)
            from.push_back("127.0.1." + std::to_string(i + 1));
        for (int i = 0; i < readers; ++i) {
            slow.push_back(std::make_unique<RawConnection>(node.gatewayPort(), from[size_t(i / 200)].c_str()));
            // With a small receive buffer the kernel on this side can hold little of the file, so
            // what a slow reader has not taken is held back towards the node, where it is
            // measured.
            const int small = 4096;
            ::setsockopt(slow.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            slow.back()->send(ask);
        }
        qint64 most = before;
        std::vector<qint64> read(slow.size(), 0);
        // Up to 1 KiB from each reader every 250 ms makes 4 KiB/s, at most 40 KiB for a reader in
        // the 40 ticks.
        for (int tick = 0; tick < 40; ++tick) { // 10 s
            for (size_t i = 0; i < slow.size(); ++i) {
                char buffer[1024];
                const ssize_t got = ::recv(slow[i]->fd(), buffer, sizeof buffer, MSG_DONTWAIT);
                // A reader with nothing to read gets -1, which must not lower its total.
                read[i] += std::max<ssize_t>(got, 0);
            }
            most = std::max(most, residentKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        // The connections go before the wait, so the last figure shows what the node keeps without
        // them.
        slow.clear();
        // Full reads of 1 KiB pass the mark at the 17th; a reader stuck after its first 16 KiB is
        // not counted.
        const auto reading = std::count_if(read.begin(), read.end(), [](qint64 bytes) { return bytes > 16 * 1024; });
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::printf("%d slow readers of 32 MiB (%lld got past the first piece): %lld MiB resident before, %lld MiB at "
                    "most, %lld MiB 5 s after they went\n",
                    readers, qlonglong(reading), mib(before), mib(most), mib(residentKiB(pid)));
    }

    // Peers sending complete 4 MiB DHT messages.
    {
        // Measured afresh, so what the flood and the readers left in the node counts as the start
        // and not as the peers' share.
        const qint64 before = residentKiB(pid);
        const DhtFlood sent = floodDhtMessages(node, peers, streams);
        if (!sent.started) {
            std::fprintf(stderr, "the node's peer id or address did not read\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::printf("%d peers x %d complete 4 MiB DHT messages (%d delivered): %lld MiB resident before, %lld MiB at "
                    "most, %lld MiB 5 s after they went\n",
                    peers, streams, sent.delivered, mib(before), mib(sent.mostKiB), mib(residentKiB(pid)));
    }
    // Stopping.
    {
        // Times from just before the signal to the end of the process. The wait gives up after 10
        // s, so a figure near 10000 ms means that the node had not ended by then.
        const auto stopAfter = [](NodeFixture &stopped) {
            QElapsedTimer took;
            took.start();
            ::kill(pid_t(stopped.daemonProcess()->processId()), SIGTERM);
            stopped.daemonProcess()->waitForFinished(10000);
            return took.elapsed();
        };
        // The last use of the first node, which has been through all the load above; the busy case
        // needs a second one.
        const qint64 up = stopAfter(node);
        NodeFixture busy;
        if (!busy.isReady()) {
            std::fprintf(stderr, "the second node did not start: %s\n", qPrintable(busy.errorString()));
            return 1;
        }
        SilentBitswapPeer silent;
        apiPost(busy, "/api/v0/swarm/connect?arg=" + QUrl::toPercentEncoding(silent.address()));
        std::vector<std::unique_ptr<RawConnection>> waiting;
        // Kept in `waiting` so that the connections stay open through the stop; each asks for a
        // different absent block.
        for (int i = 0; i < 100; ++i) {
            waiting.push_back(std::make_unique<RawConnection>(busy.gatewayPort()));
            const QByteArray content = "absent at the stop " + QByteArray::number(i);
            waiting.back()->send("GET /ipfs/" + Cid::forBlock(1, Codec::Raw, content).toText() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        }
        // Gives the requests time to reach the node and start waiting before the signal comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const qint64 waited = stopAfter(busy);
        std::printf("SIGTERM: the node ended after %lld ms once up, after %lld ms with requests waiting on the network\n",
                    up, waited);
    }
    std::printf("load average %.2f at the end\n", loadAverage());
    return 0;
}
