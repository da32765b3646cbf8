#include "writerwindowfixture.h"

#include <templates/fakeopener.h>
#include <views/runscript.h>
#include <views/safewebview.h>
#include <writer/writertextview.h>
#include <writer/writerwebview.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QWebEnginePage>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Writer;

class TestWriterPreview final : public QObject
{
    Q_OBJECT

private:
    // Opens the writer and waits until its pane shows the rendered draft.
    static QWebEnginePage *openPreview(WriterWindowFixture &fixture, const QString &marker)
    {
        WriterWindow *window = fixture.open();
        if (!window)
            return nullptr;
        QWebEnginePage *page = window->writerView()->webView()->webView()->page();
        const bool shown = QTest::qWaitFor(
            [&] { return runScript(page, u"String(!!document.getElementById('%1'))"_s.arg(marker)) == u"true"_s; }, 15000);
        return shown ? page : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void scrollScript_data()
    {
        QTest::addColumn<float>("offset");
        QTest::addColumn<QString>("script");
        QTest::newRow("top") << 0.0f << u"scrollPosition(0.0);"_s;
        QTest::newRow("bottom") << 1.0f << u"scrollPosition(1.0);"_s;
        QTest::newRow("quarter") << 0.25f << u"scrollPosition(0.25);"_s;
        QTest::newRow("a tenth, as a float") << 0.1f << u"scrollPosition(0.1);"_s;
    }
    void scrollScript()
    {
        QFETCH(float, offset);
        QFETCH(QString, script);
        QCOMPARE(WriterWebView::scrollScript(offset), script);
    }

    // The pane follows the text; it serves the draft's own files and nothing else.
    void previewFollowsTheDraft()
    {
        WriterWindowFixture fixture(nullptr, u"<p id=\"first\">one</p>\n"_s);
        QWebEnginePage *page = openPreview(fixture, u"first"_s);
        QVERIFY(page);
        WriterTextView *editor = fixture.window()->writerView()->textView();
        QTextCursor end = editor->textCursor();
        end.movePosition(QTextCursor::End);
        editor->setTextCursor(end);
        QTest::keyClicks(editor, u"<p id=\"second\">two</p>"_s);
        QTRY_COMPARE_WITH_TIMEOUT(runScript(page, u"String(!!document.getElementById('second'))"_s), u"true"_s, 15000);
        QCOMPARE(page->url().scheme(), u"vorlet-local"_s);

        // A picture of the draft loads by its relative name; files outside the folder do not.
        const QString inside = fixture.sources.image(u"inside.png"_s, QSize(40, 30));
        QVERIFY(fixture.draft->addAttachment(inside, Model::AttachmentType::Image));
        const auto get = [page](const QString &address) {
            return runScript(page, uR"(var x = new XMLHttpRequest(); x.open('GET', '%1', false);
                                       try { x.send(); String(x.status) + ' ' + x.responseText.length; }
                                       catch (e) { 'refused'; })"_s.arg(address));
        };
        QVERIFY(get(u"inside.png"_s).startsWith(u"200 "_s));
        const QString secret = fixture.site.root() + u"/secret.txt"_s;
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("secret");
        file.close();
        const QString relative = QDir(fixture.draft->attachmentsPath()).relativeFilePath(secret);
        QCOMPARE(get(relative), u"refused"_s);
        QCOMPARE(get(u"file://"_s + secret), u"refused"_s);
    }

    // An edit reloads the pane, which comes back at the editor's place, not at the top nor
    // where the pane alone was scrolled.
    void editKeepsThePreviewAtTheEditorsPlace()
    {
        QString tall;
        for (int i = 0; i < 120; ++i)
            tall += u"<p>Line %1 of a long post.</p>\n"_s.arg(i);
        WriterWindowFixture fixture(nullptr, tall + u"<p id=\"last\">end</p>\n"_s);
        QWebEnginePage *page = openPreview(fixture, u"last"_s);
        QVERIFY(page);
        // The editor at the end of the text, then the pane alone scrolled up by the reader.
        WriterTextView *editor = fixture.window()->writerView()->textView();
        QTextCursor end = editor->textCursor();
        end.movePosition(QTextCursor::End);
        editor->setTextCursor(end);
        editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
        QTRY_COMPARE(fixture.draft->scrollerOffset(), 1.0f);
        // Where the page stands for the editor's place, to a pixel.
        const auto atEditorsPlace = [&] {
            return runScript(page, u"String(Math.abs(window.scrollY - %1 * Math.max(0, "
                                   u"document.documentElement.scrollHeight - window.innerHeight)) < 2)"_s
                                       .arg(double(fixture.draft->scrollerOffset())));
        };
        QTRY_COMPARE(atEditorsPlace(), u"true"_s);
        runScript(page, u"window.scrollTo(0, 600); 'ok'"_s);
        QTRY_COMPARE(runScript(page, u"String(Math.round(window.scrollY))"_s), u"600"_s);
        // Typed at the end, where the editor stays: the page comes back to the editor's place.
        QTest::keyClicks(editor, u"<p id=\"added\">more</p>"_s);
        QTRY_COMPARE_WITH_TIMEOUT(runScript(page, u"String(!!document.getElementById('added'))"_s), u"true"_s, 15000);
        QVERIFY(fixture.draft->scrollerOffset() > 0.9f);
        QTRY_COMPARE(atEditorsPlace(), u"true"_s);
        QVERIFY(runScript(page, u"String(Math.round(window.scrollY))"_s) != u"600"_s);
    }

    // Clicked web links go to the desktop's browser and the pane stays; a file: link goes
    // nowhere.
    void links()
    {
        FakeOpener opener;
        WriterWindowFixture fixture(nullptr, u"<p id=\"ready\">links</p>\n"_s);
        QWebEnginePage *page = openPreview(fixture, u"ready"_s);
        QVERIFY(page);
        const QUrl shown = page->url();
        const auto click = [&](const QString &href) {
            runScript(page, uR"(var a = document.createElement('a'); a.href = '%1';
                                document.body.appendChild(a); a.click(); a.remove(); 'ok')"_s.arg(href));
            QTest::qWait(300);
        };
        click(u"https://example.org/post"_s);
        QTRY_COMPARE(opener.urls, QList<QUrl>{QUrl(u"https://example.org/post"_s)});
        click(u"HTTP://example.org/upper"_s);
        QTRY_COMPARE(opener.urls.size(), 2);
        click(u"file:///etc/passwd"_s);
        click(u"vorlet-preview-other://x"_s);
        QCOMPARE(opener.urls.size(), 2);
        QCOMPARE(page->url(), shown);
        QCOMPARE(runScript(page, u"String(!!document.getElementById('ready'))"_s), u"true"_s);
    }
};

QTEST_MAIN(TestWriterPreview)
#include "tst_writerpreview.moc"
