#include "shellfixture.h"

#include <editionrun.h>

#include <app/appmainwindow.h>
#include <app/appmenubar.h>
#include <app/composeservices.h>
#include <media/mediaentries.h>
#include <model/myarticlemodel.h>
#include <templatestore/templatestore.h>
#include <tools/ipfsstatuswindowmanager.h>
#include <writer/writerstore.h>
#include <writer/writerwindow.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTemporaryFile>

using namespace ShellTest;

// Every window and sheet a user opens from the main window, on a small screen of 1024 by 700, in
// both editions: each opens within the screen's available area, its window manager's frame
// counted, also when it was last left larger than that screen, and every button it shows
// outside a scrolled pane lies inside it. windowfit.sh runs it on such a display with a window
// manager; on its own it runs on the offscreen platform, where windows have no frame.
class TestWindowFit final : public QObject
{
    Q_OBJECT

public:
    static constexpr QSize screenSize{1024, 700};
    // Long enough for a window manager to frame and place a window it was given.
    static constexpr int framedWait = 600;

private:
    // What is wrong with how `window` lies on its screen; empty when nothing is.
    static QStringList faultsOf(const QWidget *window)
    {
        QStringList faults;
        const QString name = window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                            : window->objectName();
        const QRect available = window->screen()->availableGeometry();
        if (!available.contains(window->frameGeometry()))
            faults.append(u"%1: %2x%3 at %4,%5 on %6x%7"_s.arg(name)
                              .arg(window->frameGeometry().width()).arg(window->frameGeometry().height())
                              .arg(window->frameGeometry().x()).arg(window->frameGeometry().y())
                              .arg(available.width()).arg(available.height()));
        for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(window) || button->width() <= 0)
                continue;
            bool scrolled = false;
            for (const QWidget *up = button->parentWidget(); up && up != window; up = up->parentWidget())
                scrolled = scrolled || qobject_cast<const QAbstractScrollArea *>(up);
            if (scrolled)
                continue;
            const QRect at(button->mapTo(window, QPoint()), button->size());
            if (!window->rect().contains(at))
                faults.append(u"%1: \"%2\" (%3) lies outside"_s.arg(name, shownText(button->text()),
                                                                     button->objectName()));
        }
        return faults;
    }

    // The windows shown now that were not in `before`.
    static QList<QWidget *> newWindows(const QList<QWidget *> &before)
    {
        QList<QWidget *> shown;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && !before.contains(window) && !qobject_cast<QMenu *>(window))
                shown.append(window);
        }
        return shown;
    }

    static QList<QWidget *> visibleWindows()
    {
        QList<QWidget *> shown;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                shown.append(window);
        }
        return shown;
    }

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        useNodeProgram();
        // A window may start the node: it looks for no peer off this machine.
        const Result<Vorlet::Ipfs::IPFSCommandResult> offline =
            Vorlet::Ipfs::IPFSCommand({u"config"_s, u"Bootstrap"_s, u"[]"_s, u"--json"_s}).run();
        QVERIFY(offline && offline->status == 0);
        QVERIFY(Vorlet::Render::TemplateStore::shared().load());
        clearLibrary();
        writeOwnSite(u"Harbour Notes"_s, sampleIPNS(1), 3);
    }

    // Two tool windows opened one after the other do not open one exactly over the other: the
    // second takes the place where it covers the least of the first. (First: the rows below
    // leave these windows, which stay made, as large as the screen.)
    void toolWindowsOpenBesideEachOther()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &main = shell.shell->window();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QList<QWidget *> before = visibleWindows();
        main.menus()->templateBrowser->trigger();
        QTRY_COMPARE(newWindows(before).size(), 1);
        QWidget *browser = newWindows(before).constFirst();
        QVERIFY(QTest::qWaitForWindowExposed(browser));
        before = visibleWindows();
        main.menus()->publishedFolders->trigger();
        QTRY_COMPARE(newWindows(before).size(), 1);
        QWidget *dashboard = newWindows(before).constFirst();
        QVERIFY(QTest::qWaitForWindowExposed(dashboard));
        QVERIFY2(dashboard->frameGeometry().topLeft() != browser->frameGeometry().topLeft(),
                 qPrintable(u"both at %1,%2"_s.arg(browser->x()).arg(browser->y())));
        const QRect common = dashboard->frameGeometry().intersected(browser->frameGeometry());
        const QRect centred = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, dashboard->frameGeometry().size(),
                                                  dashboard->screen()->availableGeometry());
        const QRect coveredWhenCentred = centred.intersected(browser->frameGeometry());
        const auto shown = [](const QRect &r) {
            return u"%1x%2 at %3,%4"_s.arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        };
        QVERIFY2(qint64(common.width()) * common.height()
                     < qint64(coveredWhenCentred.width()) * coveredWhenCentred.height(),
                 qPrintable(shown(browser->frameGeometry()) + u", "_s + shown(dashboard->frameGeometry())));
        dashboard->close();
        browser->close();
    }

    void everyWindowFitsTheScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("leftLarger");
        for (const char *row : {"main", "settings", "about", "templates", "published-folders", "open-resource",
                                "new-site", "site-settings", "site-info", "ipns", "custom-code", "aggregation",
                                "mint", "post-settings", "quick-share", "writer", "node-status", "media-viewer"})
            QTest::newRow(row) << QString::fromLatin1(row) << false;
        // Left on a larger screen (or dragged larger than this one) and opened again.
        for (const char *row : {"main", "templates", "published-folders", "open-resource", "writer", "node-status",
                                "media-viewer"})
            QTest::newRow(qPrintable(u"%1-left-larger"_s.arg(QLatin1StringView(row))))
                << QString::fromLatin1(row) << true;
    }

    void everyWindowFitsTheScreen()
    {
        QFETCH(QString, window);
        QFETCH(bool, leftLarger);
        QCOMPARE(QGuiApplication::primaryScreen()->size(), screenSize);
        auto shell = std::make_unique<Shell>();
        QStringList faults;
        int modals = 0;
        // A modal box runs its own loop: it is looked at from inside it, once its window
        // manager has placed it.
        QTimer modal;
        connect(&modal, &QTimer::timeout, this, [&faults, &modal, &modals] {
            if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()); box && box->isVisible()) {
                modal.stop();
                QTest::qWait(framedWait);
                faults += faultsOf(box);
                ++modals;
                box->reject();
            }
        });

        // Opens the row's window over the shell's main window; the windows that came up.
        const auto open = [&](Shell &in) {
            Vorlet::App::AppMainWindow &main = in.shell->window();
            main.show();
            if (!QTest::qWaitForWindowExposed(&main))
                return QList<QWidget *>{};
            in.select(in.ownSite(u"Harbour Notes"_s));
            const QList<QWidget *> before = visibleWindows();
            Vorlet::App::AppMenuBar &menus = *main.menus();
            Vorlet::Store::VorletStore &store = *in.store;
            Vorlet::Model::MyArticleModel *post = in.ownSite(u"Harbour Notes"_s)->articles()->constFirst();
            const QHash<QString, std::function<void()>> opener{
                {u"main"_s, [] {}},
                {u"settings"_s, [&] { menus.settings->trigger(); }},
                {u"about"_s, [&] { menus.about->trigger(); }},
                {u"templates"_s, [&] { menus.templateBrowser->trigger(); }},
                {u"published-folders"_s, [&] { menus.publishedFolders->trigger(); }},
                {u"open-resource"_s, [&] { menus.openIPFSResource->trigger(); }},
                {u"new-site"_s, [&] { store.setIsCreatingVorlet(true); }},
                {u"site-settings"_s, [&] { store.setIsEditingVorlet(true); }},
                {u"site-info"_s, [&] { store.setIsShowingVorletInfo(true); }},
                {u"ipns"_s, [&] { store.setIsShowingVorletIPNS(true); }},
                {u"custom-code"_s, [&] { store.setIsEditingVorletCustomCode(true); }},
                {u"aggregation"_s, [&] { store.setIsConfiguringAggregation(true); }},
                {u"mint"_s, [&] { store.setIsConfiguringMint(true); }},
                {u"post-settings"_s, [&] {
                     store.setSelectedArticle(post);
                     store.setIsShowingMyArticleSettings(true);
                 }},
                {u"quick-share"_s, [&] { store.setIsQuickSharing(true); }},
                {u"writer"_s, [&] {
                     // As the application wires its writers, with the main window's Writer menu.
                     Vorlet::Writer::WriterWindow::installFactory(Vorlet::Writer::WriterStore::shared(), [&in, &main] {
                         return Vorlet::App::composeWriterWindowServices(*in.store, main.menus());
                     });
                     QVERIFY(Vorlet::Writer::WriterStore::shared().editArticle(*post));
                 }},
                {u"node-status"_s, [] { Vorlet::Tools::IPFSStatusWindowManager::shared().showStatusWindow(); }},
                {u"media-viewer"_s, [&] {
                     const QString picture = privateHome().filePath(u"harbour.png"_s);
                     QVERIFY(samplePicture(1, QSize(1600, 1200)).save(picture));
                     Vorlet::Media::MediaEntries::open({picture}, u"Harbour"_s, post->id(), QSize());
                 }},
            };
            modal.start(50);
            opener.value(window)();
            QTest::qWait(framedWait);
            return window == u"main"_s ? QList<QWidget *>{&main} : newWindows(before);
        };

        if (leftLarger) {
            // Used on a screen larger than this one, then closed: each window keeps that frame.
            const QList<QWidget *> first = open(*shell);
            QVERIFY(!first.isEmpty());
            for (QWidget *shown : first) {
                shown->setGeometry(QRect(QPoint(160, 120), QSize(1240, 820)));
                QTest::qWait(framedWait);
                if (shown != &shell->shell->window())
                    shown->close();
            }
            QTest::qWait(framedWait);
            Vorlet::Writer::WriterStore::shared().releaseWindows();
            shell.reset();
            QTest::qWait(framedWait);
            shell = std::make_unique<Shell>();
            modals = 0;
            faults.clear();
        }
        QList<QWidget *> opened = open(*shell);
        QVERIFY2(!opened.isEmpty() || modals > 0, "nothing opened");
        for (QWidget *shown : std::as_const(opened)) {
            QVERIFY(QTest::qWaitForWindowExposed(shown));
            faults += faultsOf(shown);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
        for (QWidget *shown : std::as_const(opened))
            if (shown != &shell->shell->window())
                shown->close();
        Vorlet::Media::MediaEntries::close(shell->ownSite(u"Harbour Notes"_s)->articles()->constFirst()->id());
        Vorlet::Writer::WriterStore::shared().releaseWindows();
        Vorlet::Writer::WriterStore::shared().setWindowFactory({});
        shell.reset();

        if (!Vorlet::Store::VorletStore::isTindrelEdition() && window == u"media-viewer"_s && leftLarger)
            QVERIFY(EditionRun::passesAsTindrel(u"everyWindowFitsTheScreen"_s));
    }

};

// The offscreen platform with one screen of the size above, unless a display is given.
int main(int argc, char *argv[])
{
    // On a display of that size with a window manager (windowfit.sh), as it is.
    if (qEnvironmentVariableIsSet("VORLET_WINDOWFIT_FRAMED")) {
        QApplication app(argc, argv);
        QTEST_SET_MAIN_SOURCE_PATH
        TestWindowFit test;
        return QTest::qExec(&test, argc, argv);
    }
    QTemporaryFile config(QDir::tempPath() + u"/windowfit-XXXXXX.json"_s);
    if (!config.open())
        return 1;
    config.write(QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2,
                                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                     .arg(TestWindowFit::screenSize.width())
                     .arg(TestWindowFit::screenSize.height())
                     .toUtf8());
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toUtf8());
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    TestWindowFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfit.moc"
