// The small rules of aggregation: which lines are sources of which kind, which names from other
// sites may become file names, how the sheet splits its text, the video site's host test and
// the addresses media are fetched from.

#include <aggregation/aggregatednames.h>
#include <aggregation/aggregationmedia.h>
#include <aggregation/aggregationsettingsedit.h>
#include <aggregation/aggregationsource.h>
#include <aggregation/socialimage.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Aggregation;

// Lets the enum be a column type in the data tables and be read back by QFETCH.
Q_DECLARE_METATYPE(Vorlet::Aggregation::AggregationSourceKind)

static const QString ipns = u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s;

// Each check calls a free or static function with fixed input, with no store, node or network. Qt
// Test runs a slot ending in _data first and then its partner once per row.
class TestAggregationRules final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An ipns line has exactly 62 characters: one less or one more is unknown, and so is a leading
    // space, since lines are not trimmed. Characters are counted as a reader sees them: the last
    // row has 3 + 58 + 1 = 62, though the combining accent makes it 63 code units. Letter case
    // does not matter for any of the three kinds.
    void sourceKinds_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("comment");
        QTest::addColumn<AggregationSourceKind>("kind");
        using K = AggregationSourceKind;
        QTest::newRow("ipns") << ipns << false << K::ipns;
        QTest::newRow("ipns-in-capitals") << ipns.toUpper() << false << K::ipns;
        QTest::newRow("ipns-61") << ipns.chopped(1) << false << K::unknown;
        QTest::newRow("ipns-63") << ipns + u'x' << false << K::unknown;
        QTest::newRow("ipns-leading-space") << u' ' + ipns << false << K::unknown;
        QTest::newRow("ens") << u"vitalik.eth"_s << false << K::ens;
        QTest::newRow("ens-capitals") << u"Ada.ETH"_s << false << K::ens;
        QTest::newRow("ens-bare") << u".eth"_s << false << K::unknown;
        QTest::newRow("feed-http") << u"http://127.0.0.1/index.xml"_s << false << K::feed;
        QTest::newRow("feed-https-capitals") << u"HTTPS://example.org/feed"_s << false << K::feed;
        QTest::newRow("ftp") << u"ftp://example.org/feed"_s << false << K::unknown;
        QTest::newRow("spaces") << u"   "_s << false << K::unknown;
        QTest::newRow("hash-comment") << u"# k51 sites"_s << true << K::unknown;
        QTest::newRow("slash-comment") << u"//http://example.org"_s << true << K::feed;
        // 62 user-perceived characters, more code units.
        QTest::newRow("ipns-graphemes") << u"k51"_s + QString(58, u'a') + u"e\u0301"_s << false << K::ipns;
    }
    void sourceKinds()
    {
        QFETCH(QString, line);
        QFETCH(bool, comment);
        QFETCH(AggregationSourceKind, kind);
        QCOMPARE(isCommentLine(line), comment);
        // For comment rows the kind column is not compared, so the value given there has no
        // effect.
        if (!comment)
            QCOMPARE(sourceKind(line), kind);
    }

    void sheetLines()
    {
        // The text splits into "a", "", "  ", "b.eth" and "". The empty pieces go, but the line of
        // two spaces stays, and sourceKind() then calls such a line unknown.
        QCOMPARE(AggregationSettingsEdit::sourceLines(u"a\n\n  \nb.eth\n"_s), (QStringList{u"a"_s, u"  "_s, u"b.eth"_s}));
        QCOMPARE(AggregationSettingsEdit::sourceLines(QString()), QStringList());
    }

    // A plain name is a single path component without separators or control characters. A leading
    // dot is fine, only "." and ".." themselves are refused. The limit is 255 bytes and not
    // characters: 128 letters of two bytes each in UTF-8 make 256 and fail.
    void plainFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("simple") << u"photo.png"_s << true;
        QTest::newRow("spaces-and-unicode") << u"Café au lait.jpg"_s << true;
        QTest::newRow("hidden-file") << u".notes"_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << u"."_s << false;
        QTest::newRow("dot-dot") << u".."_s << false;
        QTest::newRow("parent-path") << u"../x.png"_s << false;
        QTest::newRow("backslash") << u"..\\x.png"_s << false;
        // The literal carries its length, so the NUL stays inside the QString instead of ending it
        // after "a".
        QTest::newRow("nul") << u"a\u0000b"_s << false;
        QTest::newRow("newline") << u"a\nb"_s << false;
        QTest::newRow("escape") << u"a\u001b[31m"_s << false;
        QTest::newRow("255-bytes") << QString(255, u'a') << true;
        QTest::newRow("256-bytes") << QString(256, u'a') << false;
        QTest::newRow("128-two-byte-letters") << QString(128, u'é') << false;
    }
    void plainFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(isPlainFileName(name), plain);
    }

    // The match is on whole host labels and ignores case. "notyoutube.com" ends with the right
    // letters but has no dot before them, and in "youtube.com.example.org" the name is not at the
    // end.
    void youTubeHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("youTube");
        QTest::newRow("domain") << u"youtube.com"_s << true;
        QTest::newRow("www") << u"www.youtube.com"_s << true;
        QTest::newRow("capitals") << u"M.YouTube.com"_s << true;
        QTest::newRow("look-alike") << u"notyoutube.com"_s << false;
        QTest::newRow("suffix-host") << u"youtube.com.example.org"_s << false;
    }
    void youTubeHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, youTube);
        QCOMPARE(isYouTubeHost(host), youTube);
    }

    void thumbnailAddresses()
    {
        const QString origin = u"https://img.youtube.com"_s;
        // Only the "v" parameter goes into the address, "t=4" is dropped.
        QCOMPARE(videoThumbnailURL(QUrl(u"https://www.youtube.com/watch?v=abc123&t=4"_s), origin),
                 QUrl(u"https://img.youtube.com/vi/abc123/maxresdefault.jpg"_s));
        QCOMPARE(videoThumbnailURL(QUrl(u"https://www.youtube.com/watch"_s), origin), std::nullopt);
        QCOMPARE(videoThumbnailURL(QUrl(u"https://www.youtube.com/watch?v="_s), origin), std::nullopt);
        // "%2F" decodes to a slash, so this id would be "../../x" and change the path on the image
        // host. It gives no address, just like a missing or an empty id.
        QCOMPARE(videoThumbnailURL(QUrl(u"https://www.youtube.com/watch?v=..%2F..%2Fx"_s), origin), std::nullopt);
    }

    // The source line and the file name are each one path segment of the gateway address.
    void mediaAddresses()
    {
        const QUuid id(u"{0b9c2e4e-52d8-4ba4-9b1c-8d1a4b1f3a10}"_s);
        const QString gateway = u"http://127.0.0.1:8080"_s;
        // The id is written in capitals and without braces, as the post's folder is named at the
        // source, and the space in the file name becomes "%20".
        QCOMPARE(sourceMediaURL(gateway, ipns, id, u"a b.png"_s)->toString(QUrl::FullyEncoded),
                 gateway + u"/ipns/"_s + ipns + u"/0B9C2E4E-52D8-4BA4-9B1C-8D1A4B1F3A10/a%20b.png"_s);
        // The slashes of the source line stay encoded as "%2F". Left as they are, the two ".."
        // steps would lead out of "/ipns/" to "/api/v0/" on the same gateway.
        QCOMPARE(sourceMediaURL(gateway, u"../../api/v0/x.eth"_s, id, u"f"_s)->path(QUrl::FullyEncoded),
                 u"/ipns/..%2F..%2Fapi%2Fv0%2Fx.eth/0B9C2E4E-52D8-4BA4-9B1C-8D1A4B1F3A10/f"_s);
    }
};

// These checks need no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestAggregationRules)
#include "tst_aggregationrules.moc"
