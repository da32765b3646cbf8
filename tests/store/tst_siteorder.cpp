// The saved sidebar order: reading the saved value, the insertion rule with sites the saved
// list does not name, and moving dragged sites.

#include <store/siteorder.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Store;

// Five fixed ids named by letter, so that rows read as the cases they are.
static QUuid idOf(QChar letter)
{
    // The letter becomes the last hex digit of the id, so it must be a hex digit: A to F work,
    // while G would make the string unreadable and give a null QUuid.
    return QUuid(u"{00000000-0000-4000-8000-00000000000"_s + letter + u'}');
}

static QList<QUuid> ids(const QString &letters)
{
    QList<QUuid> list;
    for (QChar letter : letters)
        list.append(idOf(letter));
    return list;
}

// Undoes ids(): the last character of an id's text is its letter. QUuid writes lower-case hex, so
// without toUpper() the result would not match the rows.
static QString letters(const QList<QUuid> &list)
{
    QString text;
    for (const QUuid &id : list)
        text += id.toString(QUuid::WithoutBraces).back().toUpper();
    return text;
}

class TestSiteOrder final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savedIds_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("applies");
        QTest::addColumn<QString>("expected");
        const QString a = idOf(u'A').toString(QUuid::WithoutBraces).toUpper();
        const QString c = idOf(u'C').toString(QUuid::WithoutBraces).toUpper();
        QTest::newRow("no-value") << QVariant() << false << QString();
        // One value that is not a string, or no list at all, refuses the whole saved order. A
        // string that is no UUID drops just itself, so the order of its neighbours still applies.
        QTest::newRow("not-a-list") << QVariant(a) << false << QString();
        QTest::newRow("strings") << QVariant(QStringList{c, a}) << true << u"CA"_s;
        QTest::newRow("number-among-strings") << QVariant(QVariantList{QVariant(c), QVariant(3), QVariant(a)}) << false << QString();
        QTest::newRow("one-not-a-uuid-dropped") << QVariant(QVariantList{QVariant(c), QVariant(u"not-a-uuid"_s), QVariant(a)}) << true << u"CA"_s;
        // QUuid itself would read the braced form. The saved order is stricter, and the result is
        // an empty list rather than no list.
        QTest::newRow("braces-not-a-uuid") << QVariant(QVariantList{QVariant(u"{"_s + a + u"}"_s)}) << true << QString();
        QTest::newRow("repeats-kept") << QVariant(QVariantList{QVariant(a), QVariant(a)}) << true << u"AA"_s;
        QTest::newRow("lower-case-read") << QVariant(QVariantList{QVariant(a.toLower())}) << true << u"A"_s;
        QTest::newRow("empty-list") << QVariant(QVariantList{}) << true << QString();
    }

    void savedIds()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, applies);
        QFETCH(QString, expected);
        const std::optional<QList<QUuid>> saved = SiteOrder::savedIds(value);
        QCOMPARE(saved.has_value(), applies);
        if (saved)
            QCOMPARE(letters(*saved), expected);
    }

    void sortedPositions_data()
    {
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no-saved-order") << u"ABC"_s << QString() << u"ABC"_s;
        QTest::newRow("full-order") << u"ABC"_s << u"CAB"_s << u"CAB"_s;
        // A site the saved list does not name stays where it was loaded and splits the list. Here
        // B holds position 1, so A and C are sorted in separate stretches and C cannot pass B.
        QTest::newRow("new-site-between-is-a-fixed-point") << u"ABC"_s << u"CA"_s << u"ABC"_s;
        QTest::newRow("new-site-at-the-end") << u"ACB"_s << u"CA"_s << u"CAB"_s;
        // E stays at position 2. The stretch BA before it becomes AB and the stretch CD after it
        // becomes DC.
        QTest::newRow("stretches-sorted-apart") << u"BAECD"_s << u"ABDC"_s << u"ABEDC"_s;
        // B ranks by its first place in BAB, ahead of A. Counting its last place would leave AB.
        QTest::newRow("first-occurrence-counts") << u"AB"_s << u"BAB"_s << u"BA"_s;
        QTest::newRow("unknown-ids-ignored") << u"AB"_s << u"EBA"_s << u"BA"_s;
        QTest::newRow("empty-list") << QString() << u"AB"_s << QString();
    }

    void sortedPositions()
    {
        QFETCH(QString, loaded);
        QFETCH(QString, saved);
        QFETCH(QString, expected);
        const QList<QUuid> sites = ids(loaded);
        QList<QUuid> sorted;
        // The result holds positions in the loaded list, in the order to show them, so each is
        // mapped back to its id before comparing.
        for (int position : SiteOrder::sortedPositions(sites, ids(saved)))
            sorted.append(sites.at(position));
        QCOMPARE(letters(sorted), expected);
    }

    // Seventy sites, reversed by the saved list: the same rule holds for long lists.
    void sortsLongLists()
    {
        QList<QUuid> sites;
        for (int i = 0; i < 70; ++i)
            sites.append(QUuid::createUuid());
        QList<QUuid> saved(sites.crbegin(), sites.crend());
        QList<QUuid> sorted;
        for (int position : SiteOrder::sortedPositions(sites, saved))
            sorted.append(sites.at(position));
        QCOMPARE(sorted, saved);
    }

    void moved_data()
    {
        // The destination counts in the list as it was before the move. In ABCD, moving position 0
        // to 3 puts A in front of D, and 4 means the end.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first-to-before-last") << u"ABCD"_s << QList<int>{0} << 3 << u"BCAD"_s;
        QTest::newRow("first-to-end") << u"ABCD"_s << QList<int>{0} << 4 << u"BCDA"_s;
        QTest::newRow("last-to-front") << u"ABCD"_s << QList<int>{3} << 0 << u"DABC"_s;
        QTest::newRow("two-keep-their-order") << u"ABCD"_s << QList<int>{3, 1} << 0 << u"BDAC"_s;
        // Destinations 1 and 2 are the gaps on either side of position 1, so both leave the list
        // as it is.
        QTest::newRow("onto-itself") << u"ABCD"_s << QList<int>{1} << 1 << u"ABCD"_s;
        QTest::newRow("just-after-itself") << u"ABCD"_s << QList<int>{1} << 2 << u"ABCD"_s;
        QTest::newRow("position-outside-ignored") << u"ABC"_s << QList<int>{7} << 0 << u"ABC"_s;
    }

    void moved()
    {
        QFETCH(QString, list);
        QFETCH(QList<int>, positions);
        QFETCH(int, destination);
        QFETCH(QString, expected);
        // A set forgets the order the row gave, so {3, 1} can only come out in list order, B
        // before D.
        const QSet<int> set(positions.cbegin(), positions.cend());
        QCOMPARE(letters(SiteOrder::moved(ids(list), set, destination)), expected);
    }
};

QTEST_GUILESS_MAIN(TestSiteOrder)
#include "tst_siteorder.moc"
