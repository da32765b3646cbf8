// HTML from outside parsed within its budget: markup that makes gumbo's work grow faster than
// the text (unclosed elements, reconstructed formatting, nested tables) is refused while it is
// still small, and ordinary pages of any size parse whole.
#include <render/htmltext.h>
#include <render/htmltree.h>

#include <QElapsedTimer>
#include <QTest>

#include <gumbo.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using Vorlet::Render::HtmlTree;

class TestHtmlTree final : public QObject
{
    Q_OBJECT

private:
    static QByteArray formatting(int n)
    {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out += "<b id=" + QByteArray::number(i) + ">";
        return out + QByteArray("<p>x</p>").repeated(n);
    }
    static QByteArray ordinaryPage(int sections)
    {
        QByteArray out = "<!DOCTYPE html><html><head><title>Page</title></head><body><main>";
        for (int i = 0; i < sections; ++i)
            out += "<section><h2>Part " + QByteArray::number(i) + "</h2><p>Some <em>words</em> and a <a href=\"/p/"
                   + QByteArray::number(i) + "\">link</a>.</p></section>\n";
        return out + "</main></body></html>";
    }

private Q_SLOTS:
    void hostileMarkup_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("parses");
        // Gumbo's defaults took 3 GB and 5 s for the second row and 10 GB for the table row.
        QTest::newRow("unclosed-div-2000") << QByteArray("<div>").repeated(2'000) << false;
        QTest::newRow("unclosed-div-20000") << QByteArray("<div>").repeated(20'000) << false;
        QTest::newRow("nested-tables") << QByteArray("<table><tr><td>").repeated(20'000) << false;
        QTest::newRow("reconstructed-formatting") << formatting(2'000) << false;
        QTest::newRow("misnested-anchors") << QByteArray("<a><p></a>").repeated(20'000) << true;
        QTest::newRow("unclosed-div-1000") << QByteArray("<div>").repeated(1'000) << true;
        QTest::newRow("ordinary-page") << ordinaryPage(20'000) << true;
        // Fails one of gumbo's assertions, which aborts the program unless the parse is left.
        QTest::newRow("cdata-in-an-svg-title-in-a-table") << QByteArray("<table><svg><title><![CDATA[e]]>e") << false;
    }
    void hostileMarkup()
    {
        QFETCH(QByteArray, html);
        QFETCH(bool, parses);
        const HtmlTree::Budget budget = HtmlTree::budgetFor(html.size());
        const std::unique_ptr<HtmlTree> tree = HtmlTree::parse(html);
        QCOMPARE(bool(tree), parses);
        if (tree) {
            QVERIFY(tree->peakBytes() <= budget.maxBytes);
            QVERIFY(tree->document()->v.document.children.length > 0);
        }
    }

    // The budget holds what it says: over it, the parse is given up and its memory freed.
    void smallBudgetRefuses()
    {
        const QByteArray page = ordinaryPage(200);
        HtmlTree::Budget budget = HtmlTree::budgetFor(page.size());
        QVERIFY(HtmlTree::parse(page, budget));
        budget.maxBytes = 4096;
        QVERIFY(!HtmlTree::parse(page, budget));
        budget = HtmlTree::budgetFor(page.size());
        budget.maxTime = std::chrono::milliseconds(0);
        QVERIFY(!HtmlTree::parse(page, budget));
    }

    // The time budget counts the parse's own work: a machine busy with other work does not make
    // an ordinary page run out of it.
    void busyMachineDoesNotRefuseAPage()
    {
        const QByteArray page = ordinaryPage(1'000);
        HtmlTree::Budget budget = HtmlTree::budgetFor(page.size());
        QElapsedTimer idle;
        idle.start();
        QVERIFY(HtmlTree::parse(page, budget));
        budget.maxTime = std::chrono::milliseconds(std::max<qint64>(3 * idle.elapsed(), 10));
        // Four busy threads for every processor leave the parse about a quarter of one.
        std::atomic_bool busy = true;
        std::vector<std::jthread> others;
        for (unsigned i = 0; i < 4 * std::max(1u, std::thread::hardware_concurrency()); ++i)
            others.emplace_back([&busy] {
                while (busy.load(std::memory_order_relaxed)) {
                }
            });
        const bool parsed = bool(HtmlTree::parse(page, budget));
        busy = false;
        others.clear();
        QVERIFY(parsed);
    }

    void textOfRefusedMarkupIsNothing()
    {
        QCOMPARE(Vorlet::Render::htmlDocumentText(u"<p>Hello <b>there</b></p>"_s), std::optional(u"Hello there"_s));
        QVERIFY(!Vorlet::Render::htmlDocumentText(QString::fromLatin1(QByteArray("<div>").repeated(20'000))));
    }
};

QTEST_GUILESS_MAIN(TestHtmlTree)
#include "tst_htmltree.moc"
