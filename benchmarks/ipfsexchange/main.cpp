// Times a fetch of one large file (64 MiB by default) over bitswap on loopback, both ways, beside
// the same between JavaScript peers (helia from npm, installed by tests/ipfsnode/npm-peers.sh):
//   our node -> helia   a fresh helia peer fetches the file our node holds;
//   helia -> helia      the same peer fetches a file of the same size a helia peer holds;
//   helia -> our node   a fresh node of ours pins that file from the helia peer.
// Each run takes a new fetcher; the medians of the runs are printed. With --idle N, the first
// way is timed again while N connections to our node's swarm port say nothing (each one the node
// closes is opened again at once), in turn with its time without them.
//
// The files of that phase are added first, then --settle seconds (5) pass before the first fetch.
//
//     bench_ipfsexchange [--mib N] [--runs N] [--idle N] [--settle S]

#include "../median.h"
#include "../takeoption.h"

#include "jsscriptpeers.h"
#include "nodepeer.h"
#include "squatters.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString describe(const QJsonObject &answer)
{
    return answer[u"error"_s].toString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString mibText = takeOption(args, u"--mib"_s);
    const QString runsText = takeOption(args, u"--runs"_s);
    const int idle = std::max(0, takeOption(args, u"--idle"_s).toInt());
    const QString settleText = takeOption(args, u"--settle"_s);
    const int settle = settleText.isEmpty() ? 5 : std::max(0, settleText.toInt());
    const int mib = mibText.isEmpty() ? 64 : std::max(1, mibText.toInt());
    const int runs = runsText.isEmpty() ? 3 : std::max(1, runsText.toInt());

    JsScriptPeers js(u"exchange-peer.mjs"_s, QStringLiteral(VORLET_PEER_SCRIPT));
    if (!js.available())
        qFatal("node or the npm peers are missing (tests/ipfsnode/npm-peers.sh build/npm-libp2p)");
    const QJsonObject holder = js.ask({{u"op"_s, u"start"_s}, {u"count"_s, 1}});
    if (!holder[u"ok"_s].toBool())
        qFatal("the JavaScript holder did not start: %s", qPrintable(describe(holder)));
    const QString holderAddress = holder[u"peers"_s][0][u"addrs"_s][0].toString();
    const QJsonObject generated = js.ask({{u"op"_s, u"generate"_s}, {u"node"_s, 0}, {u"files"_s, 1},
                                          {u"bytes"_s, qint64(mib) << 20}}, 300000);
    if (!generated[u"ok"_s].toBool())
        qFatal("the JavaScript holder made no file: %s", qPrintable(describe(generated)));
    const QString theirs = generated[u"cid"_s].toString();

    NodeFixture ours;
    if (!ours.isReady())
        qFatal("our node did not start: %s", qPrintable(ours.errorString()));
    QTemporaryDir dir;
    if (!writeFiles(dir.filePath(u"folder"_s), {{u"large.bin"_s, randomBytes(qsizetype(mib) << 20, 64)}}))
        qFatal("cannot write the file");
    const auto added = ours.run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--cid-version=1"_s, dir.filePath(u"folder"_s)});
    if (!added.ok())
        qFatal("our node did not add the file: %s", added.err.constData());
    const QString cid = QString::fromLatin1(added.out.trimmed());
    std::printf("%d MiB, %d runs\n", mib, runs);

    // A fresh fetcher, connected to our node; the fetch's seconds.
    const auto fetchFromOurs = [&](int *fetcherNode) {
        const QJsonObject fetcher = js.ask({{u"op"_s, u"start"_s}, {u"count"_s, 1}});
        const int node = int(fetcher[u"peers"_s].toArray().size()) - 1;
        if (!fetcher[u"ok"_s].toBool() || !js.ask({{u"op"_s, u"dial"_s}, {u"node"_s, node}, {u"addr"_s, swarmAddress(ours)}})[u"ok"_s].toBool())
            qFatal("a fetcher did not start or reach our node");
        QElapsedTimer took;
        took.start();
        const QJsonObject first = js.ask({{u"op"_s, u"fetch"_s}, {u"node"_s, node}, {u"cid"_s, cid}}, 300000);
        if (!first[u"ok"_s].toBool())
            qFatal("fetch from our node failed: %s", qPrintable(describe(first)));
        *fetcherNode = node;
        return double(took.nsecsElapsed()) / 1e9;
    };
    std::vector<double> fromOurs, fromHelia, intoOurs;
    for (int run = 0; run < runs; ++run) {
        int node = 0;
        fromOurs.push_back(fetchFromOurs(&node));
        QElapsedTimer took;
        js.ask({{u"op"_s, u"dial"_s}, {u"node"_s, node}, {u"addr"_s, holderAddress}});
        took.restart();
        const QJsonObject second = js.ask({{u"op"_s, u"fetch"_s}, {u"node"_s, node}, {u"cid"_s, theirs}}, 300000);
        fromHelia.push_back(double(took.nsecsElapsed()) / 1e9);
        if (!second[u"ok"_s].toBool())
            qFatal("fetch from the helia peer failed: %s", qPrintable(describe(second)));

        NodeFixture fresh;
        if (!fresh.isReady())
            qFatal("a fresh node of ours did not start: %s", qPrintable(fresh.errorString()));
        apiPost(fresh, "/api/v0/swarm/connect?arg=" + holderAddress.toLatin1());
        took.restart();
        const QByteArray pinned = apiPost(fresh, "/api/v0/pin/add?arg=" + theirs.toLatin1(), 300);
        intoOurs.push_back(double(took.nsecsElapsed()) / 1e9);
        if (!pinned.contains(theirs.toLatin1()))
            qFatal("our node did not fetch from the helia peer: %s", pinned.constData());
        std::printf("run %d: our node -> helia %.2f s, helia -> helia %.2f s, helia -> our node %.2f s\n", run + 1,
                    fromOurs.back(), fromHelia.back(), intoOurs.back());
        std::fflush(stdout);
    }
    const double ourServe = median(fromOurs), jsServe = median(fromHelia), ourFetch = median(intoOurs);
    std::printf("median: our node -> helia %.2f s (%.1f MiB/s), helia -> helia %.2f s (%.1f MiB/s), "
                "helia -> our node %.2f s (%.1f MiB/s)\n",
                ourServe, mib / ourServe, jsServe, mib / jsServe, ourFetch, mib / ourFetch);
    std::printf("serving: ours %.1fx the JavaScript holder's speed; fetching: ours %.1fx the JavaScript fetcher's\n",
                jsServe / ourServe, jsServe / ourFetch);
    if (idle > 0) {
        // One fetcher for all of these, each time a new file of the same size: more fetchers in
        // the one JavaScript process would slow each other down run after run. In turn, so that
        // the machine's other work weighs on both alike.
        const QJsonObject fetcher = js.ask({{u"op"_s, u"start"_s}, {u"count"_s, 1}});
        const int node = int(fetcher[u"peers"_s].toArray().size()) - 1;
        if (!fetcher[u"ok"_s].toBool() || !js.ask({{u"op"_s, u"dial"_s}, {u"node"_s, node}, {u"addr"_s, swarmAddress(ours)}})[u"ok"_s].toBool())
            qFatal("a fetcher did not start or reach our node");
        // All added before the first is fetched: the announcements of a new add do not weigh on
        // one of the fetches only.
        QStringList cids;
        for (int i = 0; i < 2 * runs; ++i) {
            const QString folder = dir.filePath(u"idle%1"_s.arg(i));
            if (!writeFiles(folder, {{u"large.bin"_s, randomBytes(qsizetype(mib) << 20, 65 + i)}}))
                qFatal("cannot write the file");
            const auto file = ours.run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--cid-version=1"_s, folder});
            if (!file.ok())
                qFatal("our node did not add the file: %s", file.err.constData());
            cids.append(QString::fromLatin1(file.out.trimmed()));
        }
        QThread::sleep(settle);
        const auto fetchNewFile = [&] {
            QElapsedTimer took;
            took.start();
            const QJsonObject fetched = js.ask({{u"op"_s, u"fetch"_s}, {u"node"_s, node}, {u"cid"_s, cids.takeFirst()}},
                                               300000);
            if (!fetched[u"ok"_s].toBool())
                qFatal("fetch from our node failed: %s", qPrintable(describe(fetched)));
            return double(took.nsecsElapsed()) / 1e9;
        };
        std::vector<double> without, beside;
        for (int run = 0; run < runs; ++run) {
            without.push_back(fetchNewFile());
            {
                const Squatters silent(ours.swarmPort(), idle);
                QThread::msleep(500); // all of them connected
                beside.push_back(fetchNewFile());
            }
            std::printf("run %d: our node -> helia %.2f s alone, %.2f s beside %d idle connections\n", run + 1,
                        without.back(), beside.back(), idle);
            std::fflush(stdout);
        }
        const double alone = median(without), slowed = median(beside);
        std::printf("beside %d idle connections: our node -> helia %.2f s (%.1f MiB/s) against %.2f s alone: "
                    "%.0f %% of the speed; slowest run %.2f s\n",
                    idle, slowed, mib / slowed, alone, 100 * alone / slowed,
                    *std::max_element(beside.begin(), beside.end()));
    }
    return 0;
}
