// The downloads list fed by real web engine downloads from a loopback HTTP server: rows with
// progress, pause and the finished presentation, the row's menu actions, the window's Clear,
// and the download-aware web view's context menu. Writes screenshots, light and dark, when
// VORLET_SCREENSHOT_DIR is set (tests/media/screenshots.sh).

#include "rendermedia/stdoutcapture.h"

#include <media/vorletdownloadsitemview.h>
#include <media/vorletdownloadsview.h>
#include <media/vorletdownloadsviewmodel.h>
#include <media/vorletdownloadswebview.h>
#include <media/vorletdownloadswindow.h>

#include <views/widgets/apppalette.h>
#include <views/widgets/desktopopener.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QWebEngineProfile>

#include <httplib.h>

#include <atomic>
#include <thread>

using namespace Vorlet;
using namespace Vorlet::Media;
using namespace Qt::StringLiterals;

// Serves "/report.txt" at once and "/slow.bin" (2 MiB) in small pieces, so a download of it
// can be watched while it runs. Only on 127.0.0.1.
class FileServer final
{
public:
    // The handlers are set before the thread starts, and the port is bound before it too, so url()
    // is right as soon as the constructor returns.
    FileServer()
    {
        m_server.Get("/report.txt", [](const httplib::Request &, httplib::Response &response) {
            response.set_header("Content-Disposition", "attachment; filename=\"report.txt\"");
            response.set_content("The annual report.\n", "text/plain");
        });
        m_server.Get("/tool.sh", [](const httplib::Request &, httplib::Response &response) {
            response.set_header("Content-Disposition", "attachment; filename=\"tool.sh\"");
            response.set_content("#!/bin/sh\necho hi\n", "application/x-sh");
        });
        m_server.Get("/slow.bin", [this](const httplib::Request &, httplib::Response &response) {
            response.set_header("Content-Disposition", "attachment; filename=\"slow.bin\"");
            const size_t total = 2 * 1024 * 1024;
            // httplib calls the provider again with the offset reached until all of it is sent: 2
            // MiB in pieces of 32 KiB are 64 calls, and with 40 ms before each the download takes
            // at least 2.5 seconds.
            response.set_content_provider(total, "application/octet-stream",
                                          [this](size_t offset, size_t, httplib::DataSink &sink) {
                                              // False breaks the transfer off, so that an
                                              // unfinished slow.bin does not hold up the
                                              // destructor.
                                              if (m_stopping)
                                                  return false;
                                              std::this_thread::sleep_for(std::chrono::milliseconds(40));
                                              const std::string piece(std::min<size_t>(32 * 1024, 2 * 1024 * 1024 - offset), 'x');
                                              sink.write(piece.data(), piece.size());
                                              return true;
                                          });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // The first request of a test, and the destructor's stop(), should meet a server that is
        // already running.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The flag goes up first so that a running provider gives up at its next call; then the
    // listening ends and the thread can be joined. A std::thread destroyed while joinable would
    // end the program.
    ~FileServer()
    {
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }
    QUrl url(const QString &path) const { return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path)); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Written by the test's thread and read by the server's, hence atomic.
    std::atomic_bool m_stopping = false;
};

// The tests share one process-wide model, one server and two recorders. init() installs the
// recorders and empties the Downloads folder, cleanup() cancels what is left in the model, so that
// one test does not see the downloads of another.
class tst_Downloads : public QObject
{
    Q_OBJECT

private:
    // What the views asked the desktop to open or to show in its folder. As it is recorded here,
    // no real program starts.
    QList<QUrl> m_opened;
    QStringList m_revealed;
    FileServer m_files;

    static VorletDownloadsViewModel &model() { return VorletDownloadsViewModel::shared(); }

    static Views::WebViewPolicy loopbackPolicy()
    {
        Views::WebViewPolicy policy;
        policy.userAgent = u"Vorlet-test"_s;
        policy.staysInView = [](const QUrl &url) { return url.host() == u"127.0.0.1"_s; };
        return policy;
    }

    static QString downloads() { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }

    // Does nothing unless the variable is set. The dark picture is made by switching the palette
    // of the whole application, so the old one must be put back for the tests that follow.
    static void shoot(QWidget *window, const QString &name)
    {
        const QByteArray folder = qgetenv("VORLET_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        window->grab().save(QString::fromLocal8Bit(folder) + u'/' + name + u"-light.png"_s);
        const QPalette light = QApplication::palette();
        QApplication::setPalette(Views::AppPalette::palette(Views::AppPalette::Scheme::Dark));
        // Gives the event loop time to repaint in the dark colours before the second grab.
        QTest::qWait(50);
        window->grab().save(QString::fromLocal8Bit(folder) + u'/' + name + u"-dark.png"_s);
        QApplication::setPalette(light);
    }

private Q_SLOTS:
    void init()
    {
        m_opened.clear();
        m_revealed.clear();
        Views::DesktopOpener::setOpener([this](const QUrl &url) { m_opened.append(url); });
        Views::DesktopOpener::setRevealer([this](const QString &path) { m_revealed.append(path); });
        // Deletes the folder with all its contents. main() has pointed HOME to a temporary
        // directory by then; without that it would be the user's own Downloads.
        QDir(downloads()).removeRecursively();
        QVERIFY(QDir().mkpath(downloads()));
    }
    void cleanup()
    {
        model().cancelAllDownloads();
        // The recorders hold this, so they are taken out again when a test ends.
        Views::DesktopOpener::setOpener({});
        Views::DesktopOpener::setRevealer({});
    }

    // Uses a model of its own, not the shared one. Cancelling on an empty list still signals a
    // change once.
    void newModelIsEmpty()
    {
        VorletDownloadsViewModel fresh;
        QVERIFY(fresh.downloads().isEmpty());
        QVERIFY(!fresh.selectedDownloadID());
        QSignalSpy changed(&fresh, &VorletDownloadsViewModel::downloadsChanged);
        fresh.cancelAllDownloads();
        QCOMPARE(changed.size(), 1);
        QVERIFY(fresh.downloads().isEmpty());
    }

    // A download started in the web view comes first in the list with its progress and pause
    // control; paused it shows the play symbol; finished it shows the name, the date and the
    // magnifier, which shows the file in the Downloads folder. The file is not executable.
    void downloadRunsPausesAndFinishes()
    {
        VorletDownloadsWebView view(loopbackPolicy(), [] { return u"http://127.0.0.1:1"_s; });
        VorletDownloadsWindow *window = new VorletDownloadsWindow(model());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), u"Downloads"_s);
        QCOMPARE(window->minimumSize(), QSize(320, 480));
        QCOMPARE(window->maximumWidth(), 640);
        QVERIFY(!window->downloadsView()->clearButton()->isEnabled());

        // The second download starts once the first is listed, which fixes the order: report.txt
        // is older and ends in row 1, slow.bin in row 0.
        view.page()->download(m_files.url(u"/report.txt"_s));
        QTRY_COMPARE(model().downloads().size(), 1);
        view.page()->download(m_files.url(u"/slow.bin"_s));
        QTRY_COMPARE(model().downloads().size(), 2);
        QVERIFY(window->downloadsView()->clearButton()->isEnabled());
        // These row pointers are used to the end, so the view has to keep its rows while their
        // items make progress.
        QList<VorletDownloadsItemView *> rows = window->downloadsView()->rows();
        QCOMPARE(rows.size(), 2);
        VorletDownloadsItemView *slow = rows.at(0); // newest first
        QCOMPARE(slow->item().name(), u"slow.bin"_s);
        QCOMPARE(slow->downloadStatus(), VorletDownloadItemStatus::Downloading);
        QVERIFY(slow->progressBar()->isVisibleTo(slow));
        // The bar has to move while the server still sends, which takes some 2.5 seconds at its
        // pace.
        QTRY_VERIFY(slow->progressBar()->value() > 0);
        QVERIFY(slow->controlButton()->isVisibleTo(slow));
        shoot(window, u"Downloads-running"_s);

        // The control button pauses; while paused, the status button resumes, and once finished it
        // shows the file in its folder.
        QTest::mouseClick(slow->controlButton(), Qt::LeftButton); // pause
        QTRY_COMPARE(slow->downloadStatus(), VorletDownloadItemStatus::Paused);
        QVERIFY(slow->statusButton()->isVisibleTo(slow));
        QTest::mouseClick(slow->statusButton(), Qt::LeftButton); // resume
        // The throttled rest gets 30 seconds instead of the default five.
        QTRY_COMPARE_WITH_TIMEOUT(slow->downloadStatus(), VorletDownloadItemStatus::Finished, 30000);

        VorletDownloadsItemView *report = rows.at(1);
        QTRY_COMPARE(report->downloadStatus(), VorletDownloadItemStatus::Finished);
        const QString file = QDir(downloads()).filePath(u"report.txt"_s);
        QCOMPARE(report->localFilePath(), std::optional(file));
        QVERIFY(!(QFileInfo(file).permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
        QTest::mouseClick(report->statusButton(), Qt::LeftButton);
        QCOMPARE(m_revealed, QStringList{file});
        report->openFile();
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(file)});
        shoot(window, u"Downloads-finished"_s);

        // Puts a known text there first, so a copy that does nothing cannot pass on an old
        // clipboard.
        QApplication::clipboard()->setText(u"before"_s);
        report->copyAddress();
        QCOMPARE(QApplication::clipboard()->text(), m_files.url(u"/report.txt"_s).toString());

        // Moved away: every way to the file says so.
        QVERIFY(QFile::rename(file, file + u".moved"_s));
        // Three ways to the missing file give three signals, while m_revealed keeps the one entry
        // from before the move.
        QSignalSpy missing(report, &VorletDownloadsItemView::failedToLocateFile);
        report->showInFolder();
        report->openFile();
        QTest::mouseClick(report->statusButton(), Qt::LeftButton);
        QCOMPARE(missing.size(), 3);
        auto *alert = report->findChild<QMessageBox *>(u"failedToLocateFileAlert"_s);
        QVERIFY(alert);
        QCOMPARE(alert->text(), u"Failed to locate downloaded file."_s);
        QCOMPARE(alert->informativeText(), u"Please try to redownload it from article."_s);
        QCOMPARE(alert->buttons().first()->text(), u"Dismiss"_s);
        QCOMPARE(m_revealed.size(), 1);

        // Remove from List drops that row only; Clear empties the list.
        report->removeFromList();
        // The row of report is gone from the view now, so the pointer is not used after this.
        QTRY_COMPARE(model().downloads().size(), 1);
        QCOMPARE(window->downloadsView()->rows().size(), 1);
        QTest::mouseClick(window->downloadsView()->clearButton(), Qt::LeftButton);
        QVERIFY(model().downloads().isEmpty());
        QVERIFY(window->downloadsView()->rows().isEmpty());
        QVERIFY(!window->downloadsView()->clearButton()->isEnabled());
        window->close();
    }

    // A script is shown in its folder, not run; a second download of one name gets a new name.
    void programsAreRevealedNotOpened()
    {
        VorletDownloadsWebView view(loopbackPolicy(), {});
        // Both start without a wait between them, so the test cannot tell which row gets the plain
        // name; the checks below accept either.
        view.page()->download(m_files.url(u"/tool.sh"_s));
        view.page()->download(m_files.url(u"/tool.sh"_s));
        QTRY_COMPARE(model().downloads().size(), 2);
        VorletDownloadsView list(model());
        for (VorletDownloadsItemView *row : list.rows())
            QTRY_COMPARE(row->downloadStatus(), VorletDownloadItemStatus::Finished);
        // Two files, neither written over (the engine may have picked the second name itself).
        const QString first = list.rows().at(0)->item().name();
        const QString second = list.rows().at(1)->item().name();
        QVERIFY(first != second);
        QVERIFY(first == u"tool.sh"_s || second == u"tool.sh"_s);
        QVERIFY(list.rows().at(0)->localFilePath() && list.rows().at(1)->localFilePath());
        VorletDownloadsItemView *row = list.rows().at(0);
        // For a file that runs when opened, openFile() has to reach the revealer and leave
        // m_opened empty.
        QVERIFY(VorletDownloadsItemView::runsWhenOpened(*row->localFilePath()));
        row->openFile();
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(m_revealed, QStringList{*row->localFilePath()});
        QVERIFY(!(QFileInfo(*row->localFilePath()).permissions() & QFile::ExeOwner));
    }

    // The selection follows the model; removing the selected row leaves no row selected.
    void selectionAndRemoval()
    {
        VorletDownloadsViewModel local;
        // Items with a null download behind their progress, told apart by id and date, so no web
        // engine transfer is needed.
        const auto make = [](int secondsAgo) {
            return VorletDownloadItem{QUuid::createUuid(), QDateTime::currentDateTime().addSecs(-secondsAgo),
                                      std::make_shared<DownloadProgress>(nullptr)};
        };
        const VorletDownloadItem older = make(60);
        const VorletDownloadItem newer = make(1);
        // Given with the older first, yet the view shows the newer on top: row 0 is newer, row 1
        // older.
        local.setDownloads({older, newer});
        VorletDownloadsView list(local);
        QCOMPARE(list.rows().at(0)->item().id, newer.id);
        local.setSelectedDownloadID(older.id);
        QCOMPARE(list.selectedRow(), 1);
        QSignalSpy changed(&local, &VorletDownloadsViewModel::downloadsChanged);
        local.cancelDownload(make(5)); // not listed: the same items published again
        QCOMPARE(changed.size(), 1);
        QCOMPARE(local.downloads().size(), 2);
        local.cancelDownload(older);
        QCOMPARE(local.downloads(), QList<VorletDownloadItem>{newer});
        QCOMPARE(local.selectedDownloadID(), std::optional(older.id)); // left as it was
        // The selected id still names the removed item, and an id that matches no row shows as -1.
        QCOMPARE(list.selectedRow(), -1);
    }

    // Opening and the image download are expected for any target. The linked-file download goes by
    // the last suffix alone and case counts: archive.zip has it, ARCHIVE.ZIP and site.tar.gz do
    // not. With both a link and an image, page.html decides and cat.png is ignored.
    void menuEntries_data()
    {
        QTest::addColumn<QUrl>("link");
        QTest::addColumn<QUrl>("media");
        QTest::addColumn<bool>("openLink");
        QTest::addColumn<bool>("downloadLinkedFile");
        QTest::addColumn<bool>("downloadImage");
        QTest::newRow("nothing under the pointer") << QUrl() << QUrl() << false << false << false;
        QTest::newRow("a zip link") << QUrl(u"http://127.0.0.1/files/archive.zip"_s) << QUrl() << true << true << true;
        QTest::newRow("upper-case extension does not match")
            << QUrl(u"http://127.0.0.1/ARCHIVE.ZIP"_s) << QUrl() << true << false << true;
        QTest::newRow("tar.gz counts as gz") << QUrl(u"http://127.0.0.1/site.tar.gz"_s) << QUrl() << true << false << true;
        QTest::newRow("image inside a page link: the link decides")
            << QUrl(u"http://127.0.0.1/page.html"_s) << QUrl(u"http://127.0.0.1/cat.png"_s) << true << false << true;
        QTest::newRow("image without a link") << QUrl() << QUrl(u"http://127.0.0.1/cat.png"_s) << true << true << true;
    }
    void menuEntries()
    {
        QFETCH(QUrl, link);
        QFETCH(QUrl, media);
        VorletDownloadsWebView view(loopbackPolicy(), {});
        QMenu menu;
        // Filled by hand with the page's own actions, so rebuildMenu() can be tested without a
        // loaded page or a click.
        for (const QWebEnginePage::WebAction action :
             {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::OpenLinkInThisWindow,
              QWebEnginePage::OpenLinkInNewWindow, QWebEnginePage::DownloadLinkToDisk,
              QWebEnginePage::DownloadImageToDisk, QWebEnginePage::Copy})
            menu.addAction(view.pageAction(action));
        view.rebuildMenu(&menu, {link, media});
        // Looks for the label, not the action, so an entry put in place of the engine's under the
        // same text counts too. The first match decides; a missing entry counts as hidden.
        const auto shown = [&](const QString &text) {
            for (QAction *action : menu.actions()) {
                if (action->text() == text)
                    return action->isVisible();
            }
            return false;
        };
        QVERIFY(!menu.actions().contains(view.pageAction(QWebEnginePage::Back)));
        QVERIFY(!menu.actions().contains(view.pageAction(QWebEnginePage::Forward)));
        QVERIFY(menu.actions().contains(view.pageAction(QWebEnginePage::Copy))); // others as the engine made them
        QTEST(shown(view.pageAction(QWebEnginePage::OpenLinkInThisWindow)->text()), "openLink");
        QTEST(shown(view.pageAction(QWebEnginePage::DownloadLinkToDisk)->text()), "downloadLinkedFile");
        QTEST(shown(view.pageAction(QWebEnginePage::DownloadImageToDisk)->text()), "downloadImage");
    }

    // An empty opened column means that nothing may be opened. For ipfs and ipns the scheme and
    // host become the first path parts behind the gateway: host bafyexample with path /docs/a.pdf
    // gives /ipfs/bafyexample/docs/a.pdf.
    void routing_data()
    {
        QTest::addColumn<QUrl>("link");
        QTest::addColumn<QUrl>("opened");
        QTest::newRow("https to the browser") << QUrl(u"https://example.org/a?b=c"_s) << QUrl(u"https://example.org/a?b=c"_s);
        QTest::newRow("mailto to the mail program") << QUrl(u"mailto:me@example.org"_s) << QUrl(u"mailto:me@example.org"_s);
        QTest::newRow("ipfs through the local gateway")
            << QUrl(u"ipfs://bafyexample/docs/a.pdf"_s) << QUrl(u"http://127.0.0.1:18181/ipfs/bafyexample/docs/a.pdf"_s);
        QTest::newRow("ipns through the local gateway")
            << QUrl(u"ipns://k51site/"_s) << QUrl(u"http://127.0.0.1:18181/ipns/k51site/"_s);
        QTest::newRow("file ignored") << QUrl(u"file:///etc/passwd"_s) << QUrl();
        QTest::newRow("javascript ignored") << QUrl(u"javascript:alert(1)"_s) << QUrl();
        QTest::newRow("custom scheme ignored") << QUrl(u"vorlet-evil://x"_s) << QUrl();
    }
    void routing()
    {
        QFETCH(QUrl, link);
        QFETCH(QUrl, opened);
        VorletDownloadsWebView view(loopbackPolicy(), [] { return u"http://127.0.0.1:18181"_s; });
        view.openLink({link, {}});
        // init() runs before each data row too, so m_opened holds this row's openings alone.
        QCOMPARE(m_opened, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{opened});
    }

    // A page that pretends to report a link under the pointer through a script message gets
    // nowhere: the view has no such bridge, and a menu on nothing opens nothing.
    void forgedContextMessageOpensNothing()
    {
        VorletDownloadsWebView view(loopbackPolicy(), {});
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.setHtml(u"<html><body><p>text</p><script>"
                     "try { window.webkit.messageHandlers.downloads.postMessage({type: 'contextmenu', href: 'https://evil.example/'}); } catch (e) {}"
                     "</script></body></html>"_s,
                     QUrl(u"http://127.0.0.1/"_s));
        // The page's script has to have run before its effects are looked for.
        QVERIFY(loaded.wait(20000));
        QVariant bridge;
        bool answered = false;
        // The answer comes later through the callback, which writes to these locals; the test
        // waits for answered before it reads bridge.
        view.page()->runJavaScript(u"typeof window.webkit"_s, [&](const QVariant &value) {
            bridge = value;
            answered = true;
        });
        QTRY_VERIFY(answered);
        QCOMPARE(bridge.toString(), u"undefined"_s);
        view.openLink({});
        view.openImage({});
        view.downloadFile({});
        QVERIFY(m_opened.isEmpty());
        // A wrongly started download would be listed a little later, so the list is checked after
        // a pause, not at once.
        QTest::qWait(200);
        QVERIFY(model().downloads().isEmpty());
    }
};

int main(int argc, char **argv)
{
    // A home of its own, so the Downloads folder and the kept window frame are the test's.
    QTemporaryDir home;
    // Set before QApplication and before anything asks for a standard path. home is declared first
    // and so is destroyed last, after the application and the test.
    qputenv("HOME", home.path().toLocal8Bit());
    // If set, this variable would take the place of HOME for settings and for the file that names
    // the user's folders.
    qunsetenv("XDG_CONFIG_HOME");
    QApplication app(argc, argv);
    Views::AppPalette::apply(app);
    tst_Downloads test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_downloads.moc"
