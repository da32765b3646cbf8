/*
 * Checks, row by row, which tag keys and slugs PublicNames accepts as names in the public folder.
 * Each _data function fills a table, and Qt Test runs the test function of the matching name once
 * per row. For tag keys the exact file name is compared, an empty optional standing for refusal,
 * while for slugs only acceptance or refusal counts.
 */
#include <render/publicnames.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Render;

// Tag keys and slugs that may and may not become names in a site's public folder.
class TestPublicNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tagPages_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("plain") << u"birds"_s << std::optional(u"birds.html"_s);
        QTest::newRow("spaces-and-accents") << u"Vögel am See"_s << std::optional(u"Vögel am See.html"_s);
        QTest::newRow("page-like-but-not-a-page") << u"pages"_s << std::optional(u"pages.html"_s);
        // Here "page" followed by digits is refused, with one digit or two, while "pages" in the
        // row above still gets its file.
        for (const QString &reserved : {u"index"_s, u"tags"_s, u"archive"_s, u"archives"_s, u"page1"_s, u"page42"_s})
            QTest::addRow("reserved-%s", qPrintable(reserved)) << reserved << std::optional<QString>();
        QTest::newRow("climbing") << u"../../escape"_s << std::optional<QString>();
        QTest::newRow("parent") << u".."_s << std::optional<QString>();
        QTest::newRow("separator") << u"a/b"_s << std::optional<QString>();
        QTest::newRow("backslash") << u"a\\b"_s << std::optional<QString>();
        QTest::newRow("empty") << QString() << std::optional<QString>();
        QTest::newRow("control-character") << u"a\nb"_s << std::optional<QString>();
    }

    void tagPages()
    {
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, expected);
        // Comparing the optionals covers both outcomes: a refused key must give no value, an
        // accepted one the key plus ".html" with spaces and accents unchanged.
        QCOMPARE(PublicNames::tagPageFileName(key), expected);
    }

    void slugs_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << u"about"_s << true;
        QTest::newRow("assets-folder") << u"assets"_s << false;
        QTest::newRow("article-identifier") << u"6F1C2A8E-3B4D-4E5F-8A9B-0C1D2E3F4A5B"_s << false;
        QTest::newRow("climbing") << u"../.."_s << false;
        QTest::newRow("nested") << u"2026/ridge"_s << false;
        QTest::newRow("dot") << u"."_s << false;
        QTest::newRow("front-page") << u"index.html"_s << false;
        QTest::newRow("front-page-other-case") << u"Index.HTML"_s << false;
        // The ending decides: page3.html is refused, while page3.htm in the last row, one letter
        // shorter, is usable.
        QTest::newRow("index-page") << u"page3.html"_s << false;
        QTest::newRow("feed") << u"rss.xml"_s << false;
        QTest::newRow("site-document") << u"vorlet.json"_s << false;
        QTest::newRow("page-like-but-not-a-page") << u"page3.htm"_s << true;
    }

    void slugs()
    {
        QFETCH(QString, slug);
        QFETCH(bool, usable);
        QCOMPARE(PublicNames::slugFolderName(slug).has_value(), usable);
    }
};

QTEST_GUILESS_MAIN(TestPublicNames)
#include "tst_publicnames.moc"
