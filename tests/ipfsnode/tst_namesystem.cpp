/*
 * Checks that names can be published, stored and resolved from one repository, and that DNS
 * lookups pick the right resolver from configuration. The repository tests share one temporary
 * repository, which initTestCase fills before they run. Tests that need a name without earlier
 * records generate their own key, because the blog key keeps its sequence number between
 * publishes. The resolver tests build everything from JSON and touch neither the repository nor
 * the network.
 */
#include <naming/dnsresolvers.h>
#include <naming/namesystem.h>

#include <QJsonObject>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace IpfsNode;

class TestNameSystem : public QObject
{
    Q_OBJECT

private:
    // Declared before m_repo, so it is destroyed after it and the folder outlives the repository
    // object.
    QTemporaryDir m_dir;
    // Empty until initTestCase succeeds; Qt Test runs no test function if that fails, so the tests
    // dereference it unchecked.
    std::optional<Repo> m_repo;
    Ed25519Key m_blog = Ed25519Key::generate();

private Q_SLOTS:
    void initTestCase()
    {
        auto repo = Repo::init(m_dir.filePath(u"repo"_s), Ed25519Key::generate());
        QVERIFY(repo);
        m_repo = *repo;
        QVERIFY(KeyStore(m_repo->filePath(u"keystore"_s)).put(u"blog"_s, m_blog));
    }

    void sequenceFollowsValueChanges()
    {
        const NameSystem names(*m_repo);
        const auto lifetime = std::chrono::hours(1);
        // The first publish gets sequence 0, the same value again keeps 0, and a different value
        // moves it to 1. This relies on no other test publishing with m_blog.
        QCOMPARE(names.publish(m_blog, "/ipfs/QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn", lifetime)->sequence, 0u);
        QCOMPARE(names.publish(m_blog, "/ipfs/QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn", lifetime)->sequence, 0u);
        QCOMPARE(names.publish(m_blog, "/ipfs/QmbFMke1KXqnYyBBWxB74N4c5SBnJMVAiMNRcGu6x1AwQH", lifetime)->sequence, 1u);
        QCOMPARE(names.record(m_blog.peerIdBytes())->sequence, 1u);
        // What follows the name is appended to the published path.
        QCOMPARE(names.resolve(m_blog.peerIdBase36() + "/sub/path").value(),
                 "/ipfs/QmbFMke1KXqnYyBBWxB74N4c5SBnJMVAiMNRcGu6x1AwQH/sub/path"_ba);
    }

    void keysByNameOrId_data()
    {
        QTest::addColumn<QString>("lookup");
        QTest::addColumn<bool>("found");
        QTest::newRow("name") << u"blog"_s << true;
        QTest::newRow("base36-id") << QString::fromLatin1(m_blog.peerIdBase36()) << true;
        QTest::newRow("base58-id") << QString::fromLatin1(m_blog.peerIdBase58()) << true;
        // Found although the test only stored "blog".
        QTest::newRow("self") << u"self"_s << true;
        QTest::newRow("unknown-name") << u"other"_s << false;
        QTest::newRow("unknown-id") << QString::fromLatin1(Ed25519Key::generate().peerIdBase36()) << false;
        // A lookup that looks like a relative path must end as an unknown name.
        QTest::newRow("path-like") << u"../keystore/key_mjwg6zy"_s << false;
    }

    void keysByNameOrId()
    {
        QFETCH(QString, lookup);
        QFETCH(bool, found);
        const auto key = NameSystem(*m_repo).key(lookup);
        // Compared first, so that the error is read only when there is no key.
        QCOMPARE(bool(key), found);
        if (!found)
            QCOMPARE(key.error().message, u"no key by the given name was found"_s);
    }

    // The TTL goes into the record twice, as the protobuf field and in the signed data; any
    // lifetime Go can say has a date, and none that is not ahead is signed.
    void lifetimeAndTtl_data()
    {
        QTest::addColumn<qlonglong>("lifetime");
        QTest::addColumn<qlonglong>("ttl");
        QTest::addColumn<QByteArray>("validityStart"); // empty: refused
        const qlonglong hour = 3600'000000000LL;
        // Only the day is compared, as the test cannot know the exact moment at which publish
        // reads the clock.
        const auto dayAfter = [](qint64 seconds) {
            return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(u"yyyy-MM-dd"_s).toLatin1();
        };
        QTest::newRow("ttl-one-minute") << 24 * hour << 60'000000000LL << dayAfter(86400);
        // The largest count of nanoseconds, 9223372036854775807, is 9223372036 whole seconds,
        // about 292 years; adding it to the present must not overflow.
        QTest::newRow("largest-lifetime") << std::numeric_limits<qlonglong>::max() << 0LL << dayAfter(9223372036);
        QTest::newRow("zero-lifetime") << 0LL << 0LL << QByteArray();
        QTest::newRow("negative-lifetime") << -hour << 0LL << QByteArray();
        // The lifetime is valid here, so the refusal comes from the TTL. As an unsigned 64-bit
        // number, -1 would become 18446744073709551615.
        QTest::newRow("negative-ttl") << hour << -1LL << QByteArray();
    }

    void lifetimeAndTtl()
    {
        QFETCH(qlonglong, lifetime);
        QFETCH(qlonglong, ttl);
        QFETCH(QByteArray, validityStart);
        // A new key for each row, so a record stored by an earlier row cannot hide a refusal.
        const Ed25519Key key = Ed25519Key::generate();
        const auto record = NameSystem(*m_repo).publish(key, "/ipfs/QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn",
                                                        std::chrono::nanoseconds(lifetime), std::chrono::nanoseconds(ttl));
        QCOMPARE(bool(record), !validityStart.isEmpty());
        if (!record) {
            // A refused publish must leave no record behind.
            QVERIFY(!NameSystem(*m_repo).record(key.peerIdBytes()));
            return;
        }
        QVERIFY2(record->validity.startsWith(validityStart), record->validity.constData());
        const auto stored = NameSystem(*m_repo).record(key.peerIdBytes());
        QVERIFY(stored);
        QCOMPARE(stored->ttl, std::uint64_t(ttl));
        // Encoding the stored fields again with the expected TTL must give the stored data, which
        // shows that both copies of the TTL agree.
        QCOMPARE(stored->data, IpnsRecord::cborData(stored->value, stored->validity, stored->sequence, std::uint64_t(ttl)));
    }

    void expiredRecordDoesNotResolve()
    {
        const Ed25519Key key = Ed25519Key::generate();
        const NameSystem names(*m_repo);
        // The expiry is still ahead when the record is signed, so publishing succeeds; the wait
        // then outlasts it.
        QVERIFY(names.publish(key, "/ipfs/QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn", std::chrono::milliseconds(1)));
        QTest::qWait(5);
        const auto resolved = names.resolve(key.peerIdBase36());
        QVERIFY(!resolved);
        QCOMPARE(resolved.error().message, u"could not resolve name: record has expired"_s);
    }

    // The longest configured suffix picks the resolver; ".eth" has one unless the configuration
    // drops it; names that none matches go to the system resolver (empty).
    void resolverChoice_data()
    {
        QTest::addColumn<QJsonObject>("resolvers");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("url");
        const QString eth = QString::fromLatin1(DnsResolvers::DefaultEthResolver);
        QTest::newRow("eth-by-default") << QJsonObject() << "vitalik.eth"_ba << eth;
        QTest::newRow("eth-any-case-and-dot") << QJsonObject() << "_dnslink.Site.ETH."_ba << eth;
        QTest::newRow("other-names-use-the-system") << QJsonObject() << "example.com"_ba << QString();
        // The name ends in the letters "eth", but its last label is "weth": suffixes match whole
        // labels.
        QTest::newRow("no-partial-label") << QJsonObject() << "example.weth"_ba << QString();
        QTest::newRow("eth-replaced") << QJsonObject{{u"eth."_s, u"https://a.test/q"_s}} << "x.eth"_ba << u"https://a.test/q"_s;
        // An empty URL removes the default.
        QTest::newRow("eth-dropped") << QJsonObject{{u"eth."_s, u""_s}} << "x.eth"_ba << QString();
        QTest::newRow("catch-all") << QJsonObject{{u"."_s, u"https://all.test/q"_s}} << "example.com"_ba << u"https://all.test/q"_s;
        // Both entries match the name, and "blog.example.com" is longer than the catch-all ".".
        QTest::newRow("longest-suffix-wins")
            << QJsonObject{{u"."_s, u"https://all.test/q"_s}, {u"blog.example.com"_s, u"https://blog.test/q"_s}}
            << "_dnslink.blog.example.com"_ba << u"https://blog.test/q"_s;
    }
    void resolverChoice()
    {
        QFETCH(QJsonObject, resolvers);
        QFETCH(QByteArray, name);
        QFETCH(QString, url);
        const QJsonObject config{{u"DNS"_s, QJsonObject{{u"Resolvers"_s, resolvers}}}};
        QCOMPARE(DnsResolvers::fromConfig(config).resolverFor(name), url);
    }

    // Plain HTTP would let anyone on the way forge the answer: only a resolver on loopback may
    // be reached without TLS. Refused before anything is sent.
    void plainHttpResolversOffLoopbackAreRefused()
    {
        const QJsonObject config{{u"DNS"_s, QJsonObject{{u"Resolvers"_s, QJsonObject{{u"test."_s, u"http://0.0.0.0:9/dns-query"_s}}}}}};
        const auto answer = DnsResolvers::fromConfig(config).lookupTxt("_dnslink.site.test");
        QVERIFY(!answer);
        // The message tells this refusal from a failed connection.
        QVERIFY2(answer.error().message.contains(u"must use https"_s), qPrintable(answer.error().message));
    }

    void unknownNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        // A well-formed ID without a record, as opposed to the rows below, which are no IDs at
        // all.
        QTest::newRow("never-published") << Ed25519Key::generate().peerIdBase36();
        QTest::newRow("garbage") << "not a name"_ba;
        QTest::newRow("empty") << ""_ba;
    }

    void unknownNames()
    {
        QFETCH(QByteArray, name);
        const auto resolved = NameSystem(*m_repo).resolve(name);
        QVERIFY(!resolved);
        // Only the start is compared, since the reason after it may differ.
        QVERIFY(resolved.error().message.startsWith(u"could not resolve name"_s));
    }
};

QTEST_GUILESS_MAIN(TestNameSystem)
#include "tst_namesystem.moc"
