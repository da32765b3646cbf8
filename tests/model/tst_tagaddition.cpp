// A tag added by its text to tags keyed by slug: two tags that would share one page are never
// put in each other's place.

#include <model/tagaddition.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

// Runs addTag() against a table of cases: each row holds the tags of one post, the tags of its
// site, a typed text, the expected outcome and the expected tags afterwards. addTag_data() fills
// the table, and Qt Test calls addTag() once for each row. The call under test changes the map it
// is given, so the map is compared in refused rows too, where it must come back as it was.
class TestTagAddition final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addTag_data()
    {
        QTest::addColumn<StringMap>("tags");
        QTest::addColumn<StringMap>("siteTags");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("outcome"); // 1 added, 0 nothing to add, -1 refused
        QTest::addColumn<StringMap>("after");
        const StringMap ab{{u"a-b"_s, u"a/b"_s}};
        QTest::newRow("new") << StringMap() << StringMap() << u" Long Walks "_s << 1
                             << StringMap{{u"long-walks"_s, u"Long Walks"_s}};
        QTest::newRow("slash-then-space") << ab << StringMap() << u"a b"_s << -1 << ab;
        QTest::newRow("other-case") << StringMap{{u"walks"_s, u"Walks"_s}} << StringMap() << u"WALKS"_s << -1
                                    << StringMap{{u"walks"_s, u"Walks"_s}};
        QTest::newRow("another-post-of-the-site") << StringMap() << ab << u"a b"_s << -1 << StringMap();
        // The site's tag has the very same text here, so sharing its slug is no clash.
        QTest::newRow("the-site-has-it-too") << StringMap() << ab << u"a/b"_s << 1 << ab;
        QTest::newRow("same-again") << ab << StringMap() << u"a/b"_s << 1 << ab;
        // The text equals the key of "a/b", not its value: nothing is added, and this is not an
        // error.
        QTest::newRow("text-is-a-key") << ab << StringMap() << u"a-b"_s << 0 << ab;
        QTest::newRow("no-slug") << StringMap() << StringMap() << u"?!"_s << 0 << StringMap();
    }

    void addTag()
    {
        QFETCH(StringMap, tags);
        QFETCH(StringMap, siteTags);
        QFETCH(QString, text);
        QFETCH(int, outcome);
        QFETCH(StringMap, after);
        const Vorlet::Result<bool> added = Vorlet::Model::addTag(tags, text, siteTags);
        // An error becomes -1, and the bool inside a good result becomes 1 or 0, to match the
        // outcome column.
        QCOMPARE(added ? int(*added) : -1, outcome);
        if (!added) {
            QVERIFY(added.error().message.contains(u'"' + text.trimmed() + u'"'));
            // The message must also quote the tag that already holds the slug, which is "a/b" or
            // "Walks" in the refused rows.
            QVERIFY(added.error().message.contains(u"\"a/b\""_s) || added.error().message.contains(u"\"Walks\""_s));
        }
        QCOMPARE(tags, after);
    }
};

QTEST_GUILESS_MAIN(TestTagAddition)
#include "tst_tagaddition.moc"
