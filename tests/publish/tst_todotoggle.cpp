#include <publish/lifecycle/todotoggle.h>

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Publish::ToDoToggle;

Q_DECLARE_METATYPE(ToDoToggle::Outcome)

class TestToDoToggle final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void toggle_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("itemId");
        QTest::addColumn<ToDoToggle::Outcome>("outcome");
        QTest::addColumn<QString>("expected");
        using O = ToDoToggle::Outcome;
        const QString three = u"- [ ] a\n- [ ] b\n- [ ] c\n"_s;
        QTest::newRow("third-item") << three << u"todo-item-3"_s << O::Toggled << u"- [ ] a\n- [ ] b\n- [x] c\n"_s;
        QTest::newRow("plus-sign-number") << three << u"todo-item-+1"_s << O::Toggled << u"- [x] a\n- [ ] b\n- [ ] c\n"_s;
        QTest::newRow("zero-not-found") << three << u"todo-item-0"_s << O::NotFound << QString();
        QTest::newRow("past-the-last-not-found") << three << u"todo-item-4"_s << O::NotFound << QString();
        QTest::newRow("no-number-ignored") << three << u"todo-item-"_s << O::Ignored << QString();
        QTest::newRow("no-digits-ignored") << three << u"x"_s << O::Ignored << QString();
        QTest::newRow("crlf-line-ends-kept")
            << u"Intro\r\n\r\n- [ ] a\r\n- [ ] b\r\n"_s << u"todo-item-2"_s << O::Toggled
            << u"Intro\r\n\r\n- [ ] a\r\n- [x] b\r\n"_s;
        QTest::newRow("cr-line-ends-kept") << u"- [ ] a\r- [ ] b\r"_s << u"todo-item-2"_s << O::Toggled
                                           << u"- [ ] a\r- [x] b\r"_s;
        QTest::newRow("done-becomes-open") << u"- [x] a\n"_s << u"todo-item-1"_s << O::Toggled << u"- [ ] a\n"_s;
        QTest::newRow("upper-case-done-becomes-open") << u"- [X] a"_s << u"todo-item-1"_s << O::Toggled << u"- [ ] a"_s;
        // Numbered as the page numbers them: every task-list item in document order.
        QTest::newRow("nested-and-other-bullets-counted")
            << u"- [ ] a\n  - [ ] b\n\n* [ ] c\n\n1. [ ] d\n"_s << u"todo-item-4"_s << O::Toggled
            << u"- [ ] a\n  - [ ] b\n\n* [ ] c\n\n1. [x] d\n"_s;
        QTest::newRow("indented-item-is-second")
            << u"- [ ] a\n  - [ ] b\n- [ ] c\n"_s << u"todo-item-2"_s << O::Toggled
            << u"- [ ] a\n  - [x] b\n- [ ] c\n"_s;
        QTest::newRow("quoted-marker-in-text-untouched")
            << u"- [ ] write about - [ ] boxes\n"_s << u"todo-item-1"_s << O::Toggled
            << u"- [x] write about - [ ] boxes\n"_s;
        QTest::newRow("code-block-is-no-item")
            << u"```\n- [ ] no\n```\n- [ ] yes\n"_s << u"todo-item-1"_s << O::Toggled
            << u"```\n- [ ] no\n```\n- [x] yes\n"_s;
        // The renderer makes no check box of an item inside a quote, so the page does not count it.
        QTest::newRow("in-a-quote-is-no-item") << u"> - [ ] q\n- [ ] r\n"_s << u"todo-item-1"_s << O::Toggled << u"> - [ ] q\n- [x] r\n"_s;
        QTest::newRow("text-before-in-other-scripts")
            << u"Grüße 👋\n\n- [ ] ü\n"_s << u"todo-item-1"_s << O::Toggled << u"Grüße 👋\n\n- [x] ü\n"_s;
        // Footnote definitions are parsed as the page parses them and shown last.
        const QString noted = u"- [ ] a[^1]\n\n[^1]:\n    - [ ] in the note\n\n- [ ] b\n"_s;
        QTest::newRow("item-after-footnote-is-second")
            << noted << u"todo-item-2"_s << O::Toggled << u"- [ ] a[^1]\n\n[^1]:\n    - [ ] in the note\n\n- [x] b\n"_s;
        QTest::newRow("item-in-footnote-is-last")
            << noted << u"todo-item-3"_s << O::Toggled << u"- [ ] a[^1]\n\n[^1]:\n    - [x] in the note\n\n- [ ] b\n"_s;
        QTest::newRow("no-items") << u"Just text - [ ] here"_s << u"todo-item-1"_s << O::NotFound << QString();
    }

    void toggle()
    {
        QFETCH(QString, content);
        QFETCH(QString, itemId);
        QFETCH(ToDoToggle::Outcome, outcome);
        QFETCH(QString, expected);
        const ToDoToggle result = Vorlet::Publish::toggleToDoItem(content, itemId);
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.content, expected);
    }
};

QTEST_GUILESS_MAIN(TestToDoToggle)
#include "tst_todotoggle.moc"
