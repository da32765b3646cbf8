/*
 * Checks the sidebar that lists the user's own sites: its rows and marks, its context menu,
 * reordering, export and deletion. A test writes sites into the library, loads a store from them,
 * usually puts a sidebar over that store, then changes the store, a site, the node's state or the
 * build problems and reads the widgets. A restart is played by dropping the store and loading
 * another. The build problems sit in a shared object that outlives a store, so such tests also
 * call forget. One test starts this program again, and main then prints the site order instead of
 * testing.
 */
#include <app/shellfixture.h>

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <model/myarticlemodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <store/shell/loadingindicatorstate.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/buildproblems.h>
#include <sitebuild/siterender.h>
#include <sitebuild/sitefiles.h>
#include <templatestore/templatestore.h>
#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/desktopopener.h>
#include <views/appsidebaritemmenu.h>
#include <views/appsidebaritemview.h>
#include <views/widgets/elidedlabel.h>
#include <views/appsidebarview.h>
#include <views/widgets/loadingindicatorview.h>
#include <views/widgets/openpanel.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace ShellTest;
using Vorlet::Views::AppSidebarItemMenu;
using Vorlet::Views::AppSidebarView;
using Vorlet::App::composeSidebarServices;
using Vorlet::Views::SidebarServices;
using Action = AppSidebarItemMenu::Action;

// A template of the library's own, made from the built-in Plain under another name, with or
// without its settings, and loaded with the others.
static QString libraryTemplate(const QString &name, bool withSettings)
{
    // The folder is removed first, so files left by an earlier template of that name cannot mix
    // with the copy.
    const QString folder = libraryRoot() + u"/Templates/"_s + name;
    QDir(folder).removeRecursively();
    for (const auto &entry : SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
        if (entry.name == u"Plain"_s && entry.base && !Render::SiteFiles::copyFolder(*entry.base, folder))
            qFatal("cannot copy the template");
    }
    QFile file(folder + u"/template.json"_s);
    // The QVERIFY macro returns without a value, which a function with a result cannot do; the
    // helper ends the whole run with qFatal instead.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the template has no template.json");
    QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // The name inside template.json is set to the folder's name, since the copy still carries the
    // name of the template it was made from.
    json.insert(u"name"_s, name);
    if (!withSettings)
        json.remove(u"settings"_s);
    // Truncated because the new text can be shorter than the old one, for instance without
    // "settings"; leftover bytes at the end would make the JSON invalid.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write template.json");
    file.write(QJsonDocument(json).toJson());
    file.close();
    // Loaded after the file is closed, so the shared store reads the finished template.json. A
    // site can name the template from here on.
    if (!Render::TemplateStore::shared().load())
        qFatal("the templates did not load");
    return folder;
}

// Stand-ins for the desktop's terminal and editor, found on the PATH as the real ones are: each
// notes its name, the folder it was started in and its arguments in $HOME/started-<name>.
static void installDesktopPrograms()
{
    // Lies below the home folder, so the private home must be in place before this runs.
    const QString bin = QDir::homePath() + u"/bin"_s;
    QDir().mkpath(bin);
    for (const QString &name : {u"code"_s, u"x-terminal-emulator"_s}) {
        QFile program(bin + u'/' + name);
        if (!program.open(QIODevice::WriteOnly))
            qFatal("cannot write a program");
        // The shell's printf repeats its format for each argument, giving one line apiece. Started
        // as "code" in /t with the argument /t, the script writes the lines code, /t and /t. The
        // redirection replaces what an earlier start wrote.
        program.write(R"sh(#!/bin/sh
printf '%s\n' "$(basename "$0")" "$PWD" "$@" > "$HOME/started-$(basename "$0")"
)sh");
        // Closed before it is made executable and started: a file still open for writing cannot be
        // executed on Linux.
        program.close();
        program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("PATH", (bin + u':' + qEnvironmentVariable("PATH")).toUtf8());
}

static QStringList startedWith(const QString &program)
{
    QFile file(QDir::homePath() + u"/started-"_s + program);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Names in the store's order, which is also the order of the sidebar's rows. Tests use it to find
// a site's row instead of assuming which site was loaded first.
static QStringList siteNames(const Store::VorletStore &store)
{
    QStringList names;
    for (Model::MyVorletModel *site : store.myVorlets())
        names.append(site->name());
    return names;
}

// Flattens a menu to its texts with "-" for a separator, so one comparison covers the items, their
// order and the grouping. Submenus are not entered; a test passes a submenu's own list.
static QStringList menuTexts(const QList<AppSidebarItemMenu::Entry> &entries)
{
    QStringList texts;
    for (const AppSidebarItemMenu::Entry &entry : entries)
        texts.append(entry.action == Action::Separator ? u"-"_s : entry.text);
    return texts;
}

// Answers the next window-modal message box with the button of that text; gives its text.
static QString answerMessageBox(QWidget *within, const QString &button)
{
    QMessageBox *box = nullptr;
    // The box is looked up afresh at each poll, because it may not exist yet at the first one. If
    // none shows within five seconds the result is empty, and the caller's comparison fails.
    if (!QTest::qWaitFor([&] { return (box = within->findChild<QMessageBox *>()) && box->isVisible(); }, 5000))
        return {};
    // The text is taken before the click, because answering may close and destroy the box. Title
    // text and detail are joined with "|", so one string checks both.
    const QString text = box->text() + u"|"_s + box->informativeText();
    for (QAbstractButton *candidate : box->buttons()) {
        // If no button carries the wanted text, nothing is clicked and the box stays open; the
        // text is returned all the same.
        if (ShellTest::shownText(candidate->text()) == button)
            candidate->click();
    }
    return text;
}

// The icon of the message box shown within, once it shows; photographed as `shot` when
// screenshots are asked for.
static std::optional<QMessageBox::Icon> messageBoxIcon(QWidget *within, const QString &shot)
{
    QMessageBox *box = nullptr;
    // Only looks at the box and leaves it open, so the caller still has to answer it. An empty
    // optional means no box showed within five seconds, which compares unequal to any icon.
    if (!QTest::qWaitFor([&] { return (box = within->findChild<QMessageBox *>()) && box->isVisible(); }, 5000))
        return std::nullopt;
    const QByteArray shots = qgetenv("VORLET_SCREENSHOT_DIR");
    // A box that is not exposed in time is not photographed, but its icon is still returned. The
    // colour scheme variable serves here only as part of the file name.
    if (!shots.isEmpty() && QTest::qWaitForWindowExposed(box))
        box->grab().save(QString::fromLocal8Bit(shots) + u"/"_s + shot + u"-"_s
                         + QString::fromLocal8Bit(qgetenv("VORLET_COLOR_SCHEME")) + u".png"_s);
    return box->icon();
}

// Qt Test runs initTestCase once, and init before each test function and again before each row of
// its table. A slot ending in _data fills the table for the slot of the same name.
class TestAppSidebarView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        useNodeProgram();
        installDesktopPrograms();
        QVERIFY(Render::TemplateStore::shared().load());
    }

    void init()
    {
        // The developer mode and the order of the sites live in QSettings, outside the library, so
        // they are removed separately; otherwise one test's menu or row order would carry over
        // into the next.
        clearLibrary();
        QSettings().remove(AppSidebarItemMenu::devModeKey);
        QSettings().remove(Store::VorletStore::myVorletsOrderKey);
    }

    void rowsShowTheSitesAndTheirMarks()
    {
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        writeOwnSite(u"Garden"_s, sampleIPNS(2), 0, false, u"QmPinned"_s);
        auto store = loadedStore();
        Model::MyVorletModel *garden = store->myVorlets().at(siteNames(*store).indexOf(u"Garden"_s));
        // Gives the record the same pin CID text that the site was written with above. Harbour has
        // none, so its row is the counterexample.
        garden->update([](Model::MyVorletRecord &record) { record.stasheryPinCID = u"QmPinned"_s; });
        AppSidebarView sidebar(*store, &offlineNode(), composeSidebarServices(*store));
        QCOMPARE(sidebar.list()->count(), 2);
        const int gardenRow = siteNames(*store).indexOf(u"Garden"_s);
        // With two rows the other one is 1 minus this one: 0 gives 1, and 1 gives 0.
        const int harbourRow = 1 - gardenRow;
        QCOMPARE(sidebar.row(gardenRow)->name(), u"Garden"_s);
        QVERIFY(!sidebar.row(gardenRow)->pinnedMark()->isHidden());
        QCOMPARE(sidebar.row(gardenRow)->pinnedMark()->toolTip(), u"Pinned with Stashery"_s);
        QVERIFY(sidebar.row(harbourRow)->pinnedMark()->isHidden());

        // Publishing: the hourglass in place of the pinned mark, and the first item says so.
        garden->setPublishing(true);
        // The row has an hourglass only while the site is publishing; otherwise hourglass() is
        // null, which is what the check after the publish tests.
        QVERIFY(sidebar.row(gardenRow)->hourglass());
        QVERIFY(sidebar.row(gardenRow)->pinnedMark()->isHidden());
        QCOMPARE(sidebar.row(gardenRow)->hourglass()->state().icon(), u"hourglass.bottomhalf.filled"_s);
        // The timer that animates the indicators must run while something is publishing and stop
        // afterwards, so an idle sidebar causes no wakeups.
        QVERIFY(store->indicatorTimer().isActive());
        SidebarServices services = composeSidebarServices(*store);
        // One menu object is asked before and after the publish. Its entries are expected to
        // follow the site's state at the time of asking, not the state at construction.
        AppSidebarItemMenu menu(garden, *store, services);
        QCOMPARE(menu.entries().constFirst().text, u"Publishing"_s);
        QVERIFY(!menu.entries().constFirst().enabled);
        garden->setPublishing(false);
        QVERIFY(!sidebar.row(gardenRow)->hourglass());
        QVERIFY(!store->indicatorTimer().isActive());
        QCOMPARE(menu.entries().constFirst().text, u"Publish Site"_s);
    }

    // A site rebuilt while the node is not online says "Waiting" on its row until its publish
    // starts; then the hourglass takes its place.
    void rowSaysWaitingUntilThePublishStarts()
    {
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        auto store = loadedStore();
        int publishes = 0;
        // Counts the calls instead of publishing, so the test can show that nothing was published
        // while the site was waiting.
        store->services().publish = [&publishes](Vorlet::Store::VorletStore &, Model::MyVorletModel *) -> QCoro::Task<Result<>> {
            ++publishes;
            co_return Result<>{};
        };
        store->followNode(offlineNode()); // no node runs here: offline
        QVERIFY(!offlineNode().online());
        Model::MyVorletModel *harbour = store->myVorlets().constFirst();
        AppSidebarView sidebar(*store, &offlineNode(), composeSidebarServices(*store));
        QVERIFY(sidebar.row(0)->waitingMark()->isHidden());
        // The site travels in the notification as a plain QObject pointer inside a QVariant. The
        // effect is polled for, because the store may handle the request later through the event
        // loop.
        Model::NotificationCenter::instance().post(Model::NotificationName::publishMyVorlet,
                                                   QVariant::fromValue<QObject *>(harbour));
        QTRY_VERIFY(store->isWaitingForNode(*harbour));
        QVERIFY(!sidebar.row(0)->waitingMark()->isHidden());
        QCOMPARE(sidebar.row(0)->waitingMark()->text(), u"Waiting"_s);
        QVERIFY(!sidebar.row(0)->hourglass());
        QCOMPARE(publishes, 0);
        // The marks sit at the row's end, after the name.
        sidebar.resize(240, 400);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        // Events are processed first so that a pending layout takes effect. The mark counts as
        // being at the end when its left edge lies beyond the middle: in a row 240 wide, right of
        // 120.
        const auto atTheEnd = [row = sidebar.row(0)](QWidget *mark) {
            QCoreApplication::processEvents();
            return mark->geometry().left() > row->width() / 2;
        };
        QVERIFY(atTheEnd(sidebar.row(0)->waitingMark()));
        // While a publish runs the hourglass alone shows.
        harbour->setPublishing(true);
        QVERIFY(sidebar.row(0)->waitingMark()->isHidden());
        QTRY_VERIFY(atTheEnd(sidebar.row(0)->hourglass()));
        // Switching the publishing flag off does not end the wait for the node, so "Waiting" has
        // to come back.
        harbour->setPublishing(false);
        QVERIFY(!sidebar.row(0)->waitingMark()->isHidden());
    }

    // A publish that fails with the node running says so on the site's row, with its reason,
    // until a publish of the site goes through.
    void rowShowsAFailedPublishUntilOneGoesThrough()
    {
        if (!qEnvironmentVariableIsEmpty("VORLET_SCREENSHOT_DIR"))
            Views::AppPalette::apply(*qApp);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        auto store = loadedStore(false); // the node's answers stand in below
        bool failing = true;
        // A coroutine lambda reaches its captures through the lambda object, not through the
        // coroutine's frame. The store's services keep that object, which has to live until the
        // publish has finished.
        store->services().publish = [&failing](Vorlet::Store::VorletStore &, Model::MyVorletModel *) -> QCoro::Task<Result<>> {
            if (failing)
                co_return fail(ErrorCode::Node, u"The IPFS node could not do this."_s);
            co_return Result<>{};
        };
        Model::MyVorletModel *harbour = store->myVorlets().constFirst();
        AppSidebarView sidebar(*store, nullptr, composeSidebarServices(*store));
        sidebar.resize(260, 400);
        Views::AppSidebarItemView *row = sidebar.row(0);
        QVERIFY(row->failedMark()->isHidden());
        // waitFor runs the event loop until the publish is done. The row is then checked at once,
        // so the mark must be up to date by the time the result arrives.
        QVERIFY(!QCoro::waitFor(store->publishSite(harbour)));
        QVERIFY(!row->failedMark()->isHidden());
        QCOMPARE(row->failedMark()->text(), u"Not published: The IPFS node could not do this."_s);
        QVERIFY(row->failedMark()->toolTip().endsWith(u"The IPFS node could not do this."_s));
        QVERIFY(row->waitingMark()->isHidden());
        const QByteArray shots = qgetenv("VORLET_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            sidebar.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
            sidebar.grab().save(QString::fromLocal8Bit(shots) + u"/sidebar-publish-problem-"_s
                                + QString::fromLocal8Bit(qgetenv("VORLET_COLOR_SCHEME")) + u".png"_s);
        }
        // The next publish succeeds, and the same row must drop its mark without the sidebar being
        // rebuilt.
        failing = false;
        QVERIFY(QCoro::waitFor(store->publishSite(harbour)));
        QVERIFY(row->failedMark()->isHidden());
    }

    // A site's name longer than its row is shortened to the room the row leaves it, at every
    // width, the whole name in its tooltip; on the selection it reads in white.
    void longNameIsShortenedToItsRoom()
    {
        clearLibrary();
        const QPalette before = QApplication::palette();
        // The palette belongs to the whole application. The guard puts the old one back even when
        // a check fails and leaves the function early.
        const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        Views::AppPalette::apply(*qApp); // the application's own colours, selection included
        const QString name = u"Lena's Photos & Notes from the Harbour Mouth"_s;
        writeOwnSite(name, sampleIPNS(1), 0);
        auto store = loadedStore(false);
        AppSidebarView sidebar(*store, nullptr, composeSidebarServices(*store));
        sidebar.resize(260, 400);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        auto *label = sidebar.row(0)->findChild<Views::ElidedLabel *>();
        QVERIFY(label);
        QTRY_VERIFY(label->isElided());
        QCOMPARE(label->fullText(), name);
        QCOMPARE(label->toolTip(), name);
        // U+2026 is a single character, so chopping one character off the shown text leaves
        // exactly the letters that were kept.
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        // Cut where the room ends, not before: one more letter would not fit.
        const QString shown = label->text().chopped(1);
        // If the label shows "Lena's Ph" and the ellipsis, nine letters were kept, and the text
        // tried here is "Lena's Pho" with the ellipsis. It must be wider than the label, or the
        // name was cut too early.
        const QString longer = name.left(shown.size() + 1) + QChar(0x2026);
        QVERIFY2(label->fontMetrics().horizontalAdvance(longer) > label->contentsRect().width(), qPrintable(label->text()));
        sidebar.resize(700, 400);
        // At this width the whole name fits. The tooltip must then be empty, since it would just
        // repeat the label.
        QTRY_COMPARE(label->text(), name);
        QVERIFY(label->toolTip().isEmpty());

        store->setSelectedView(Vorlet::Store::VorletDetailViewType::myVorlet(store->myVorlets().constFirst()));
        QTRY_VERIFY(label->styleSheet().startsWith(u"color: #"_s));
        // The prefix "color: " has seven characters, so the seven characters from position 7 are
        // the "#" and its six hex digits.
        const QColor text(label->styleSheet().mid(7, 7));
        const QColor selection = label->palette().color(QPalette::Highlight);
        // Relative luminance as defined by WCAG: each channel is first turned from its sRGB value
        // into linear light, then the three are weighted by how bright they look.
        const auto luminance = [](const QColor &c) {
            const auto linear = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
        };
        // The ratio needs the lighter colour on top, whichever of the two it is. White on black
        // gives 1.05 / 0.05 = 21; 4.5 is the WCAG minimum for text of normal size.
        const qreal lighter = std::max(luminance(text), luminance(selection));
        const qreal darker = std::min(luminance(text), luminance(selection));
        QVERIFY2((lighter + 0.05) / (darker + 0.05) >= 4.5, qPrintable(text.name() + u" on "_s + selection.name()));
    }

    // A site whose build failed says why under its name, readable without hovering and in the
    // selection's colours when selected, and is not published until the build is mended.
    void rowShowsAFailedBuildAndNothingIsPublished()
    {
        if (!qEnvironmentVariableIsEmpty("VORLET_SCREENSHOT_DIR"))
            Views::AppPalette::apply(*qApp);
        writeOwnSite(u"Harbour Notes from the Coast"_s, sampleIPNS(1), 0);
        writeOwnSite(u"Field Notes"_s, sampleIPNS(2), 1);
        auto store = loadedStore(false);
        int publishes = 0;
        store->services().publish = [&publishes](Vorlet::Store::VorletStore &, Model::MyVorletModel *) -> QCoro::Task<Result<>> {
            ++publishes;
            co_return Result<>{};
        };
        // The order in which the two sites load is not assumed: the site is picked by name, and
        // its row by the site it shows.
        Model::MyVorletModel *harbour = store->myVorlets().constFirst();
        if (harbour->name() != u"Harbour Notes from the Coast"_s)
            harbour = store->myVorlets().constLast();
        AppSidebarView sidebar(*store, nullptr, composeSidebarServices(*store));
        sidebar.resize(260, 400);
        Views::AppSidebarItemView *row = sidebar.row(0)->site() == harbour ? sidebar.row(0) : sidebar.row(1);
        QVERIFY(row->failedMark()->isHidden());

        const QString reason = u"\u201CRidge Walk\u201D: blog.html, line 3: Expected a filter name after \u201C|\u201D"_s;
        // Notes the failure directly, without a build. The post's id is a fresh one that matches
        // no post of the site; the row must show the reason as soon as it is noted.
        Render::BuildProblems::shared().noteArticle(harbour->id(), QUuid::createUuid(), reason);
        QVERIFY(!row->failedMark()->isHidden());
        QCOMPARE(row->failedMark()->text(), u"Not built: "_s + reason);
        QVERIFY(row->failedMark()->toolTip().endsWith(reason));
        QCOMPARE(row->name(), u"Harbour Notes from the Coast"_s);
        QCOMPARE(row->failedMark()->styleSheet(), u"color: %1;"_s.arg(Views::AppPalette::errorText().name()));
        // The refusal has to come before the publish service is reached, which the count of zero
        // confirms.
        QVERIFY(!QCoro::waitFor(store->publishSite(harbour)));
        QCOMPARE(publishes, 0);

        const QByteArray shots = qgetenv("VORLET_SCREENSHOT_DIR");
        // Without a screenshot folder this returns at once, so the height check below runs just in
        // screenshot runs. A QVERIFY that fails in here leaves the lambda, not the test.
        const auto photograph = [&](const QString &name) {
            if (shots.isEmpty())
                return;
            sidebar.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
            QTest::qWait(50); // the list lays its rows out again
            sidebar.grab().save(QString::fromLocal8Bit(shots) + u"/sidebar-build-problem-"_s + name
                                + QString::fromLocal8Bit(qgetenv("VORLET_COLOR_SCHEME")) + u".png"_s);
            // The whole reason shows in the row.
            QVERIFY(row->failedMark()->height() >= row->failedMark()->heightForWidth(row->failedMark()->width()));
        };
        photograph(QString());
        store->setSelectedView(Vorlet::Store::VorletDetailViewType::myVorlet(harbour));
        // On the selected row the error colour gives way to the selection's text colour, and must
        // do so without a repaint or a wait.
        QCOMPARE(row->failedMark()->styleSheet(),
                 u"color: %1;"_s.arg(row->palette().color(QPalette::HighlightedText).name()));
        photograph(u"selected-"_s);

        // Mended: the reason goes and the site is published again.
        Render::BuildProblems::shared().noteRender(harbour->id(), QString(), {});
        QVERIFY(row->failedMark()->isHidden());
        QVERIFY(QCoro::waitFor(store->publishSite(harbour)));
        QCOMPARE(publishes, 1);
    }

    // The failure is kept with the site's records: the store loaded again on the same library
    // shows it on the row, until a publish goes through, the user's or the periodic one.
    void aFailedPublishIsStillShownAfterARestart_data()
    {
        // The column chooses how the second store publishes: through the one site, as the user
        // does, or through the pass over the user's own sites.
        QTest::addColumn<bool>("periodic");
        QTest::newRow("cleared-by-the-user's-publish") << false;
        QTest::newRow("cleared-by-the-periodic-publish") << true;
    }

    void aFailedPublishIsStillShownAfterARestart()
    {
        QFETCH(bool, periodic);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        const auto publishing = [](bool fails) {
            return [fails](Vorlet::Store::VorletStore &, Model::MyVorletModel *) -> QCoro::Task<Result<>> {
                if (fails)
                    co_return fail(ErrorCode::Node, u"The IPFS node could not do this."_s);
                co_return Result<>{};
            };
        };
        {
            // The block ends the first store before the second is loaded, so what the second one
            // shows can only come from the library on disk.
            auto store = loadedStore(false); // the publish stands in for the node's answers
            store->services().publish = publishing(true);
            QVERIFY(!QCoro::waitFor(store->publishSite(store->myVorlets().constFirst())));
        }
        auto store = loadedStore(false); // the publish stands in for the node's answers
        AppSidebarView sidebar(*store, nullptr, composeSidebarServices(*store));
        Views::AppSidebarItemView *row = sidebar.row(0);
        QVERIFY(!row->failedMark()->isHidden());
        QVERIFY(row->failedMark()->toolTip().endsWith(u"The IPFS node could not do this."_s));
        store->services().publish = publishing(false);
        // The periodic pass is judged by the mark alone; its own result is not looked at.
        if (periodic)
            QCoro::waitFor(store->publishAllMyVorlets());
        else
            QVERIFY(QCoro::waitFor(store->publishSite(store->myVorlets().constFirst())));
        QVERIFY(row->failedMark()->isHidden());
        // Gone from the records too: the next start shows a site that is published.
        auto restarted = loadedStore(false);
        QVERIFY(restarted->publishFailure(*restarted->myVorlets().constFirst()).isEmpty());
    }

    // A failed build is kept with the site's records: after a restart the row still says why and
    // the site is not published, until its post builds again.
    void aFailedBuildIsStillShownAfterARestart()
    {
        // The id is kept outside the stores, because the shared build problems are looked up by it
        // after a store is gone.
        const QUuid id = writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        QString reason;
        {
            auto store = loadedStore(false);
            Model::MyVorletModel *harbour = store->myVorlets().constFirst();
            // No template has this name, so the build below fails for real instead of having a
            // failure noted by hand.
            harbour->update([](Model::MyVorletRecord &record) { record.templateName = u"Gone"_s; });
            Model::MyArticleModel *post = harbour->articles()->constFirst();
            QVERIFY(!QCoro::waitFor(Render::ArticleBuild::savePublic(*post, App::composeSiteBuildHooks(), {})));
            // Copied out of the store, so the reloaded row can be compared with the exact reason
            // given before the restart.
            reason = store->buildProblem(*harbour);
            QVERIFY(reason.contains(u"template"_s));
        }
        // Must come after the first store is gone and before the next one loads. Without it the
        // reason would still be in memory, and the test would pass even if nothing had been
        // written to disk.
        Render::BuildProblems::shared().forget(id); // a new process knows nothing of it
        int publishes = 0;
        const auto counted = [&publishes](Vorlet::Store::VorletStore &, Model::MyVorletModel *) -> QCoro::Task<Result<>> {
            ++publishes;
            co_return Result<>{};
        };
        {
            auto store = loadedStore(false);
            store->services().publish = counted;
            Model::MyVorletModel *harbour = store->myVorlets().constFirst();
            AppSidebarView sidebar(*store, nullptr, composeSidebarServices(*store));
            Views::AppSidebarItemView *row = sidebar.row(0);
            QVERIFY(!row->failedMark()->isHidden());
            QCOMPARE(row->failedMark()->text(), u"Not built: "_s + reason);
            // The reloaded failure has to block publishing just as a fresh one does, not merely
            // show on the row.
            QVERIFY(!QCoro::waitFor(store->publishSite(harbour)));
            QCOMPARE(publishes, 0);
            // Built with its own template: the mark goes, and the site is published.
            QVERIFY(QCoro::waitFor(
                Render::ArticleBuild::savePublic(*harbour->articles()->constFirst(), App::composeSiteBuildHooks(), {})));
            QVERIFY(row->failedMark()->isHidden());
            QVERIFY(QCoro::waitFor(store->publishSite(harbour)));
            QCOMPARE(publishes, 1);
        }
        // Forgotten again, so that the empty reason found below comes from the record on disk and
        // not from memory.
        Render::BuildProblems::shared().forget(id);
        auto restarted = loadedStore(false);
        QVERIFY(restarted->buildProblem(*restarted->myVorlets().constFirst()).isEmpty());
    }

    // Every post of a site failed with a long reason in wide and control characters, while a
    // build was under way: the record still fits the bound it is read with, so the next start
    // knows every failed post and that the build was cut off.
    void aLargeBuildProblemRecordIsReadBack()
    {
        constexpr int posts = 200;
        const QUuid id = writeOwnSite(u"Harbour"_s, sampleIPNS(1), posts);
        QString reason;
        for (int i = 0; i < 2000; ++i)
            reason += i % 2 ? QChar(0x6F22 + i % 64) : QChar(1 + i % 30);
        const QString record = libraryRoot() + u"/My/"_s + Model::JSONCoder::encodeUuid(id) + u"/buildProblem.json"_s;
        {
            // Declared before the store and still alive when the store is reset, so the store goes
            // away while the build counts as under way, as when a process is cut off.
            const Render::BuildProblems::Underway underway(id);
            auto store = loadedStore(false);
            for (const Model::MyArticleModel *post : *store->myVorlets().constFirst()->articles())
                Render::BuildProblems::shared().noteArticle(id, post->id(), reason);
            QCOMPARE(Render::BuildProblems::shared().failedArticles(id), posts);
            store.reset(); // the process ends before the build does
        }
        // The bound is one mebibyte. On failure the actual size is printed, which tells how far
        // the record overshot.
        QVERIFY2(QFileInfo(record).size() <= 1024 * 1024, qPrintable(QString::number(QFileInfo(record).size())));
        Render::BuildProblems::shared().forget(id); // a new process knows nothing of it
        Store::StoreServices services = quietStoreServices();
        int rebuilt = 0;
        // The store asks for the rebuild while it loads, so the counter has to be in the services
        // before the store is constructed; loadedStore would hand the store over too late.
        services.rebuild = [&rebuilt](Model::MyVorletModel *) -> QCoro::Task<Result<>> {
            ++rebuilt;
            co_return Result<>{};
        };
        Store::VorletStore store(services);
        QTRY_VERIFY(store.isLoaded());
        // Long reasons may be shortened to fit, but no post may be dropped: all 200 must count as
        // failed after reading.
        QCOMPARE(Render::BuildProblems::shared().failedArticles(id), posts);
        QCOMPARE(rebuilt, 1);
        // The shared object would otherwise carry these failures into the tests that follow.
        Render::BuildProblems::shared().forget(id);
    }

    // Publish Site on a site whose build failed: the row keeps the build's mark, not a publish
    // failure of its own, so the build that mends the site clears it, also for the next start.
    void aFailedBuildsMarkGoesWithTheBuildThatMendsIt()
    {
        const QUuid id = writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        {
            auto store = loadedStore(false);
            // This publish would succeed, so a failure recorded for the site could only come from
            // the failed build.
            store->services().publish = [](Vorlet::Store::VorletStore &, Model::MyVorletModel *) -> QCoro::Task<Result<>> {
                co_return Result<>{};
            };
            Model::MyVorletModel *harbour = store->myVorlets().constFirst();
            AppSidebarView sidebar(*store, nullptr, composeSidebarServices(*store));
            Views::AppSidebarItemView *row = sidebar.row(0);
            harbour->update([](Model::MyVorletRecord &record) { record.templateName = u"Gone"_s; });
            Model::MyArticleModel *post = harbour->articles()->constFirst();
            QVERIFY(!QCoro::waitFor(Render::ArticleBuild::savePublic(*post, App::composeSiteBuildHooks(), {})));
            // Goes the way of the menu's Publish Site, which reports the outcome of the action.
            // The result is ignored here; what matters is that the refusal is not recorded as a
            // publish failure.
            QCoro::waitFor(store->finishSiteAction(u"Publishing Harbour"_s, harbour, store->publishSite(harbour)));
            QVERIFY(row->failedMark()->text().startsWith(u"Not built: "_s));
            QVERIFY(store->publishFailure(*harbour).isEmpty());
            // The same post is built again with a template that exists. That build alone must
            // clear the mark, without a publish.
            harbour->update([](Model::MyVorletRecord &record) { record.templateName = u"Plain"_s; });
            QVERIFY(QCoro::waitFor(Render::ArticleBuild::savePublic(*post, App::composeSiteBuildHooks(), {})));
            QVERIFY2(row->failedMark()->isHidden(), qPrintable(row->failedMark()->text()));
        }
        Render::BuildProblems::shared().forget(id); // a new process knows nothing of it
        auto restarted = loadedStore(false);
        // A publish failure left in the records would show up here, even though the build's own
        // mark is gone.
        AppSidebarView sidebar(*restarted, nullptr, composeSidebarServices(*restarted));
        QVERIFY2(sidebar.row(0)->failedMark()->isHidden(), qPrintable(sidebar.row(0)->failedMark()->text()));
    }

    // A reason on the row names files by their names, never by their paths.
    void rowReasonsShowNoPaths_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        // Expected texts keep the last part of a path and everything around it, quotes and
        // punctuation included.
        QTest::newRow("quoted-path") << u"Could not read the file \"/home/ann/Documents/Vorlet/My/A1/vorlet.json\"."_s
                                     << u"Could not read the file \"vorlet.json\"."_s;
        QTest::newRow("bare-path") << u"/tmp/x/Public/A1/index.html: no space left"_s << u"index.html: no space left"_s;
        // A path may also begin with "~" in place of the root; nothing of the folders may remain,
        // not even the tilde.
        QTest::newRow("home-path") << u"~/Documents/Vorlet/Public/a.html is gone"_s << u"a.html is gone"_s;
        // The slashes of a web address do not make it a path, so the text must come back
        // unchanged.
        QTest::newRow("address") << u"https://example.org/a/b did not answer"_s << u"https://example.org/a/b did not answer"_s;
        // A slash between two numbers is no path either: cutting at the last slash would turn
        // "1/2" into "2".
        QTest::newRow("fraction") << u"3 of 4 posts failed: 1/2 done"_s << u"3 of 4 posts failed: 1/2 done"_s;
    }
    void rowReasonsShowNoPaths()
    {
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        QCOMPARE(Views::AppSidebarItemView::withoutPaths(reason), shown);
    }

    // A build that the end of the process cut off: the next start says so on the row, publishes
    // nothing, and builds the site again; its render takes the mark away.
    void aCutOffBuildIsBuiltAgainAtTheStart()
    {
        const QUuid id = writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        {
            // Writes by hand the record that an interrupted build leaves: no failed post, but not
            // finished. The block closes the file, so its content is on disk before the store
            // loads.
            QFile record(libraryRoot() + u"/My/"_s + Model::JSONCoder::encodeUuid(id) + u"/buildProblem.json"_s);
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(R"({"articles": [], "unfinished": true})");
        }
        Render::BuildProblems::shared().forget(id); // a new process knows nothing of it
        Store::StoreServices services = quietStoreServices();
        QStringList rebuilt;
        // Reports success without rendering anything. The mark therefore has to stay after the
        // rebuild was asked for, and goes only with the real render further down.
        services.rebuild = [&rebuilt](Model::MyVorletModel *site) -> QCoro::Task<Result<>> {
            rebuilt.append(site->name());
            co_return Result<>{};
        };
        int publishes = 0;
        services.publish = [&publishes](Vorlet::Store::VorletStore &, Model::MyVorletModel *) -> QCoro::Task<Result<>> {
            ++publishes;
            co_return Result<>{};
        };
        Store::VorletStore store(services);
        QTRY_VERIFY(store.isLoaded());
        // Checked as soon as the store has loaded: the rebuild must have been asked for by then,
        // once and for this site.
        QCOMPARE(rebuilt, QStringList{u"Harbour"_s});
        Model::MyVorletModel *harbour = store.myVorlets().constFirst();
        AppSidebarView sidebar(store, nullptr, composeSidebarServices(store));
        Views::AppSidebarItemView *row = sidebar.row(0);
        QCOMPARE(row->failedMark()->text(), u"Not built: "_s + Render::BuildProblems::cutOffReason());
        QVERIFY(!QCoro::waitFor(store.publishSite(harbour)));
        QCOMPARE(publishes, 0);
        QVERIFY(QCoro::waitFor(Render::SiteRender::savePublic(*harbour, App::composeSiteBuildHooks())));
        QVERIFY(row->failedMark()->isHidden());
        // With nothing left to report, the record is deleted and not kept with empty content; the
        // next start then has no cut-off build to find.
        QVERIFY(!QFile::exists(libraryRoot() + u"/My/"_s + Model::JSONCoder::encodeUuid(id) + u"/buildProblem.json"_s));
        QVERIFY(QCoro::waitFor(store.publishSite(harbour)));
        QCOMPARE(publishes, 1);
    }

    void statusBarFollowsTheNode()
    {
        auto store = loadedStore();
        Ipfs::IPFSState &state = offlineNode();
        AppSidebarView sidebar(*store, &state, composeSidebarServices(*store));
        // No node runs here: offline, until its launch or shutdown shows the spinner.
        QCOMPARE(sidebar.statusText()->text(), u"Offline"_s);
        state.setOperating(true);
        QVERIFY(sidebar.statusText()->isHidden());
        // Events are processed after the click, so a popover opened through the event loop would
        // be noticed by the check that follows.
        QTest::mouseClick(sidebar.statusBar(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(!state.isShowingStatus()); // no popover while the node starts or stops
        state.setOperating(false);
        QVERIFY(!sidebar.statusText()->isHidden());
        // The Stashery upkeep runs while the sidebar is on screen, never at once.
        QVERIFY(!sidebar.stasheryTimersActive());
        sidebar.show();
        QVERIFY(sidebar.stasheryTimersActive());
        sidebar.hide();
        QVERIFY(!sidebar.stasheryTimersActive());
        // The new-site button is off while its sheet is open.
        sidebar.newSiteButton()->click();
        QVERIFY(store->isCreatingVorlet());
        QVERIFY(!sidebar.newSiteButton()->isEnabled());
        store->setIsCreatingVorlet(false);
        QVERIFY(sidebar.newSiteButton()->isEnabled());
    }

    void menuItemsFollowTheirTable_data()
    {
        QTest::addColumn<bool>("developer");
        QTest::addColumn<bool>("hasTemplate");
        QTest::addColumn<bool>("templateSettings");
        QTest::addColumn<bool>("aggregated");
        QTest::addColumn<QStringList>("expected");
        // The expected menus are put together from a fixed head, middle and tail, so a row spells
        // out just what its flags add and where it is inserted.
        const QStringList head{u"Publish Site"_s, u"-"_s, u"Site Settings"_s};
        const QStringList tail{u"Copy Shareable Link"_s, u"Open Shareable Link in Browser"_s, u"Show IPNS and CID"_s,
                               u"Test Site in Browser"_s, u"-"_s, u"Export Site"_s, u"-"_s, u"Delete Site"_s};
        const QStringList middle{u"Custom Code"_s, u"Aggregation"_s};
        QTest::newRow("plain") << false << false << false << false << head + middle + QStringList{u"-"_s} + tail;
        QTest::newRow("template-with-settings")
            << false << true << true << false
            << head + QStringList{u"Mint Settings"_s} + middle + QStringList{u"-"_s} + tail;
        QTest::newRow("template-without-settings") << false << true << false << false
                                                   << head + middle + QStringList{u"-"_s} + tail;
        // The extra item follows "Aggregation" in the same group, before the separator, and
        // appears when at least one post came from another site.
        QTest::newRow("aggregated-posts") << false << false << false << true
                                          << head + middle + QStringList{u"Batch Delete"_s, u"-"_s} + tail;
        QTest::newRow("developer-without-template")
            << true << false << false << false
            << head + middle + QStringList{u"-"_s, u"Rebuild Site"_s, u"-"_s} + tail;
        // This row's template has no settings, so "Mint Settings" is missing. The three template
        // items depend on the template being there, which the row above shows by leaving them out.
        QTest::newRow("developer-with-template")
            << true << true << false << false
            << head + middle
                   + QStringList{u"-"_s, u"Rebuild Site"_s, u"Show Template in Folder"_s,
                                 u"Open Template in Terminal"_s, u"Open Template in VSCode"_s, u"-"_s}
                   + tail;
    }

    void menuItemsFollowTheirTable()
    {
        QFETCH(bool, developer);
        QFETCH(bool, hasTemplate);
        QFETCH(bool, templateSettings);
        QFETCH(bool, aggregated);
        QFETCH(QStringList, expected);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 2);
        auto store = loadedStore();
        Model::MyVorletModel *site = store->myVorlets().constFirst();
        if (aggregated) {
            // Marks one of the site's two posts as coming from elsewhere; the other stays the
            // user's own and must survive the batch deletion.
            site->articles()->constFirst()->update(
                [](Model::MyArticleFields &fields) { fields.originalSiteDomain = u"example.org"_s; });
        }
        if (developer)
            QSettings().setValue(AppSidebarItemMenu::devModeKey, u"yes"_s);
        // The built-in Plain has settings; a template of the library's own may have none; a site
        // may name a template that is gone.
        const QString templateName = !hasTemplate ? u"Gone"_s : templateSettings ? u"Plain"_s : u"Bare"_s;
        // The template has to be in the library before the site names it, since the menu looks at
        // the template's settings and folder.
        if (templateName == u"Bare"_s)
            libraryTemplate(templateName, false);
        site->update([&templateName](Model::MyVorletRecord &record) { record.templateName = templateName; });
        SidebarServices services = composeSidebarServices(*store);
        AppSidebarItemMenu menu(site, *store, services);
        QCOMPARE(menuTexts(menu.entries()), expected);
        if (aggregated) {
            const auto entries = menu.entries();
            // The comparison above has established that the entry exists, so the iterator can be
            // dereferenced. The local copy of the entries keeps it valid for the rest of the
            // block.
            const auto batch = std::find_if(entries.begin(), entries.end(),
                                            [](const auto &entry) { return entry.action == Action::BatchDelete; });
            // A tab in a menu text moves what follows it to the right-hand column, where shortcuts
            // normally stand; here that is the number of posts, 1.
            QCOMPARE(menuTexts(batch->submenu), QStringList{u"Posts from example.org\t1"_s});
            if (!qEnvironmentVariableIsEmpty("VORLET_SCREENSHOT_DIR")) {
                Views::AppPalette::apply(*qApp);
                AppSidebarView sidebar(*store, &offlineNode(), composeSidebarServices(*store));
                sidebar.show();
                // The menu is a child of the sidebar but also owned by the pointer. That works
                // because the pointer, declared later, is destroyed first and takes the menu out
                // of its parent.
                const std::unique_ptr<QMenu> full(sidebar.makeMenu(0, &sidebar));
                for (QAction *action : full->actions()) {
                    if (action->menu() && action->text() == u"Batch Delete"_s) {
                        action->menu()->popup(sidebar.mapToGlobal(QPoint(20, 20)));
                        QVERIFY(QTest::qWaitForWindowExposed(action->menu()));
                        QVERIFY(saveScreenshot(action->menu()->grab().toImage(), u"site-menu-batch-delete"_s));
                        action->menu()->close();
                    }
                }
            }
            // The entry deletes that source's posts through the application's aggregation.
            const qsizetype posts = site->articles()->size();
            // The deletion finishes through the event loop, so the size is polled: two posts
            // before, one after. The last check makes sure the right one went.
            menu.run(batch->submenu.constFirst(), nullptr);
            QTRY_COMPARE(site->articles()->size(), posts - 1);
            QVERIFY(std::ranges::none_of(*site->articles(), [](const Model::MyArticleModel *post) {
                return post->originalSiteDomain().has_value();
            }));
        }
    }

    // The terminal and the editor get the template's folder as their working folder and as one
    // argument, never through a shell, whatever the folder is called.
    void templateOpensWithArgumentsNotAShell()
    {
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        auto store = loadedStore();
        QSettings().setValue(AppSidebarItemMenu::devModeKey, u""_s);
        // A shell given this path unquoted would end the command at the semicolon and then run
        // "touch injected", leaving a file of that name behind. The last two checks look for it.
        const QString name = u"My Template; touch injected"_s;
        const QString folder = libraryTemplate(name, false);
        Model::MyVorletModel *site = store->myVorlets().constFirst();
        site->update([&name](Model::MyVorletRecord &record) { record.templateName = name; });
        SidebarServices services = composeSidebarServices(*store);
        AppSidebarItemMenu menu(site, *store, services);
        // Entries are made by hand with just the action, because run is to be tested without
        // relying on the menu's layout.
        menu.run({Action::OpenTemplateInEditor, {}, {}, true, {}, {}}, nullptr);
        menu.run({Action::OpenTemplateInTerminal, {}, {}, true, {}, {}}, nullptr);
        // The second element is the working folder and the third the argument. The editor gets
        // both; the terminal gets the working folder and no argument, so its list ends after two.
        QTRY_COMPARE(startedWith(u"code"_s), (QStringList{u"code"_s, folder, folder}));
        QTRY_COMPARE(startedWith(u"x-terminal-emulator"_s), (QStringList{u"x-terminal-emulator"_s, folder}));
        // Looked for only after both programs have reported, when a stray command would have had
        // its chance to run.
        QVERIFY(!QFileInfo::exists(folder + u"/injected"_s));
        QVERIFY(!QFileInfo::exists(libraryRoot() + u"/Templates/injected"_s));
    }

    void sheetItemsSelectTheSiteFirst()
    {
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        writeOwnSite(u"Garden"_s, sampleIPNS(2), 0);
        auto store = loadedStore();
        Model::MyVorletModel *site = store->myVorlets().at(1);
        SidebarServices services = composeSidebarServices(*store);
        AppSidebarItemMenu menu(site, *store, services);
        menu.run({Action::CustomCode, {}, {}, true, {}, {}}, nullptr);
        // The sheet opens through the event loop. The selection is checked the moment the flag is
        // seen, so it must have been made before the sheet opened, or the sheet would edit another
        // site.
        QTRY_VERIFY(store->isEditingVorletCustomCode());
        QVERIFY(store->selectedView());
        QCOMPARE(store->selectedView()->myVorletSite(), site);
    }

    void dragReorderSurvivesARestart()
    {
        writeOwnSite(u"Alpha"_s, sampleIPNS(1), 0);
        writeOwnSite(u"Beta"_s, sampleIPNS(2), 0);
        writeOwnSite(u"Gamma"_s, sampleIPNS(3), 0);
        QStringList before;
        QStringList after;
        {
            auto store = loadedStore();
            AppSidebarView sidebar(*store, &offlineNode(), composeSidebarServices(*store));
            sidebar.resize(240, 400);
            sidebar.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
            before = siteNames(*store);
            // The last row dropped on the upper half of the first one.
            sidebar.list()->setCurrentRow(2);
            // The caller owns this data and the drag events only point to it, so it is deleted
            // after the drop has been handled.
            QMimeData *data = sidebar.list()->model()->mimeData({sidebar.list()->model()->index(2, 0)});
            // Ten pixels in and three down from the first row's corner lies in its upper half,
            // which means "insert before row 0"; the lower half would mean after it.
            const QPoint at = sidebar.list()->visualItemRect(sidebar.list()->item(0)).topLeft() + QPoint(10, 3);
            // A view works out the drop position from the enter and move events, so they are sent
            // before the drop. They go to the viewport, the widget that receives drags in a
            // scrolling view.
            QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(sidebar.list()->viewport(), &enter);
            QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(sidebar.list()->viewport(), &move);
            QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QSignalSpy moved(sidebar.list(), &Views::SidebarSiteList::moveRequested);
            QCoreApplication::sendEvent(sidebar.list()->viewport(), &drop);
            QCOMPARE(moved.size(), 1);
            // The list reports the set of dragged rows and the row to insert before. It leaves the
            // moving to the store, whose new order the rows then follow.
            QCOMPARE(moved.at(0).at(0).value<QSet<int>>(), QSet<int>{2});
            QCOMPARE(moved.at(0).at(1).toInt(), 0);
            delete data;
            after = siteNames(*store);
            // With A, B, C before, moving row 2 in front of row 0 gives C, A, B.
            QCOMPARE(after, (QStringList{before.at(2), before.at(0), before.at(1)}));
            QCOMPARE(sidebar.row(0)->name(), before.at(2));
        }
        // Another run of this program reads the library and the settings afresh.
        QProcess child;
        // The child inherits this process's environment, the private home included, and so finds
        // the same library and settings. The added variable makes its main print the order.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VORLET_PRINT_SITE_ORDER"_s, u"1"_s);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60'000));
        QStringList loaded;
        // Other output of the child is skipped. The prefix "site: " has six characters, so the
        // name starts at position 6.
        for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
            if (line.startsWith(u"site: "_s))
                loaded.append(line.mid(6));
        }
        QCOMPARE(loaded, after);
    }

    void exportConfirmsThenRefusesASecondTime()
    {
        if (!qEnvironmentVariableIsEmpty("VORLET_SCREENSHOT_DIR"))
            Views::AppPalette::apply(*qApp);
        const QUuid id = writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        // A long place, as backups on a mounted disk have.
        QTemporaryDir destination(QDir::tempPath() + u"/exported-sites-from-the-harbour-XXXXXX"_s);
        // The site's key, in the repository of the node program the backup asks for it.
        const QString keyName = id.toString(QUuid::WithoutBraces).toUpper();
        (void)Ipfs::IPFSCommand({u"key"_s, u"rm"_s, keyName}).run(std::chrono::seconds(60));
        QCOMPARE(Ipfs::IPFSCommand({u"key"_s, u"gen"_s, keyName}).run(std::chrono::seconds(60)).value().status, 0);
        auto store = loadedStore();
        AppSidebarView sidebar(*store, &offlineNode(), composeSidebarServices(*store));
        sidebar.show();
        // The file manager, which shows the bundle, stays closed.
        QStringList revealed;
        Views::DesktopOpener::setRevealer([&revealed](const QString &path) { revealed.append(path); });
        // The revealer writes into a local list, so it is taken away when the function ends, also
        // after a failed check. The guard is declared after the list and therefore runs before the
        // list is destroyed.
        const auto closedFileManager = qScopeGuard([] { Views::DesktopOpener::setRevealer({}); });
        // Answers the panel without showing it, and only when it asks for a folder under the
        // expected message. Anything else gets an empty list, as if cancelled, and the export
        // checks fail.
        Views::OpenPanel::setResponder([&destination](const Views::OpenPanelRequest &request) {
            return request.message == u"Choose Export Location"_s && request.folders ? QStringList{destination.path()}
                                                                                      : QStringList();
        });
        const auto exportSite = [&sidebar] {
            // The menu is built anew for each export, as it is for each right click.
            std::unique_ptr<QMenu> menu(sidebar.makeMenu(0, &sidebar));
            for (QAction *action : menu->actions()) {
                if (action->text() == u"Export Site"_s)
                    action->trigger();
            }
        };
        // With the panel answered at once the export runs inside the trigger, so the bundle is
        // checked without waiting.
        exportSite();
        QVERIFY(QFileInfo::exists(destination.path() + u"/Harbour.site/vorlet.json"_s));
        QVERIFY(QFileInfo::exists(destination.path() + u"/Harbour.site/vorlet.key"_s));
        QCOMPARE(revealed, QStringList{destination.path() + u"/Harbour.site"_s});
        // The export says where the bundle went, as a success: not with a warning's icon.
        QVERIFY(store->isShowingAlert());
        QCOMPARE(messageBoxIcon(&sidebar, u"alert-success"_s), std::optional(QMessageBox::Information));
        {
            // The path on one line: the desktop would break it anywhere.
            auto *box = sidebar.findChild<QMessageBox *>(u"storeAlert"_s);
            QVERIFY(box);
            // Qt itself gives this object name to the label that holds a message box's informative
            // text.
            auto *text = box->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s);
            QVERIFY(text);
            const QString path = QDir::toNativeSeparators(destination.path() + u"/Harbour.site."_s);
            // The label must be at least as wide as the path with its full stop; narrower, and the
            // path would have to wrap.
            QTRY_VERIFY2(text->contentsRect().width() >= text->fontMetrics().horizontalAdvance(path),
                         qPrintable(QString::number(box->width())));
        }
        QCOMPARE(answerMessageBox(&sidebar, u"OK"_s),
                 u"Site Exported|The site was saved as "_s + QDir::toNativeSeparators(destination.path() + u"/Harbour.site"_s)
                     + u"."_s);
        // The flag has to fall before the next export, otherwise the second alert could not be
        // told from the first.
        QTRY_VERIFY(!store->isShowingAlert());
        // The bundle from the first export is still there, so this one must refuse and leave it as
        // it is.
        exportSite();
        QVERIFY(store->isShowingAlert());
        QCOMPARE(messageBoxIcon(&sidebar, u"alert-failure"_s), std::optional(QMessageBox::Warning));
        QCOMPARE(answerMessageBox(&sidebar, u"OK"_s),
                 u"Failed to Export Site|There is already an exported Site in the destination. We do not recommend "
                 "override your backup. Please choose another destination, or rename your previous backup."_s);
        QTRY_VERIFY(!store->isShowingAlert());
        QVERIFY(store->alertTitle().isEmpty() && store->alertMessage().isEmpty());
        // The responder refers to the local destination folder, so it is removed before that goes
        // out of scope, and later tests get the real panel.
        Views::OpenPanel::setResponder({});
    }

    // The place for a backup is chosen in a panel that says what the backup holds: the site's
    // private key, unencrypted.
    void exportPanelWarnsOfThePrivateKey()
    {
        if (!qEnvironmentVariableIsEmpty("VORLET_SCREENSHOT_DIR"))
            Views::AppPalette::apply(*qApp);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        auto store = loadedStore();
        AppSidebarView sidebar(*store, &offlineNode(), composeSidebarServices(*store));
        sidebar.show();
        QString note;
        bool noteShown = false;
        // The panel blocks in its own event loop while the menu action runs. The timer is
        // therefore set before the trigger and fires inside that loop, where it can find the
        // panel.
        QTimer::singleShot(0, &sidebar, [&] {
            QFileDialog *panel = nullptr;
            (void)QTest::qWaitFor([&] { return (panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())); }, 5000);
            // With no panel found the note stays unseen, and the check on noteShown below fails.
            if (!panel)
                return;
            if (auto *label = panel->findChild<QLabel *>(u"openPanelNote"_s)) {
                (void)QTest::qWaitForWindowExposed(panel);
                // Read while the panel is open; it is gone by the time the trigger returns.
                note = label->text();
                noteShown = label->isVisible();
                const QByteArray shots = qgetenv("VORLET_SCREENSHOT_DIR");
                if (!shots.isEmpty())
                    panel->grab().save(QString::fromLocal8Bit(shots) + u"/export-panel-"_s
                                       + QString::fromLocal8Bit(qgetenv("VORLET_COLOR_SCHEME")) + u".png"_s);
            }
            // Ends the panel's loop and lets the trigger return. It stands outside the search for
            // the label, so a panel without the note does not hang the test.
            panel->reject();
        });
        std::unique_ptr<QMenu> menu(sidebar.makeMenu(0, &sidebar));
        for (QAction *action : menu->actions()) {
            if (action->text() == u"Export Site"_s)
                action->trigger();
        }
        QVERIFY(noteShown);
        QCOMPARE(note, u"The backup holds the site's private key unencrypted (in \"vorlet.key\"). Anyone with a copy "
                       "can publish under the site's name: keep it somewhere only you can read."_s);
        // Cancelled: nothing written, so no alert says where it went (nor that it failed).
        QTest::qWait(100);
        QVERIFY(!store->isShowingAlert());
    }

    void deleteAsksAndKeepsAFailedSite_data()
    {
        // The last column says whether the site survives; the folder on disk and the selection are
        // expected to go the same way as the listing.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("listed");
        QTest::newRow("cancel") << u"Cancel"_s << false << true;
        QTest::newRow("delete") << u"Delete"_s << false << false;
        QTest::newRow("delete-fails") << u"Delete"_s << true << true;
    }

    void deleteAsksAndKeepsAFailedSite()
    {
        QFETCH(QString, answer);
        QFETCH(bool, fails);
        QFETCH(bool, listed);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        auto store = loadedStore();
        Model::MyVorletModel *site = store->myVorlets().constFirst();
        // Selected first, so the test also shows that deleting the site clears a selection that
        // would otherwise refer to a removed site.
        store->setSelectedView(Store::VorletDetailViewType::myVorlet(site));
        const QString folder = site->basePath();
        SidebarServices services = composeSidebarServices(*store);
        if (fails) {
            // A folder that cannot be removed cannot be made by a test that may run as root:
            // only here does the failure stand in for the disk's.
            services.deleteSite = [](Model::MyVorletModel &site) -> Result<> {
                return fail(ErrorCode::Io, u"The folder could not be removed."_s, site.basePath());
            };
        }
        AppSidebarView sidebar(*store, &offlineNode(), std::move(services));
        sidebar.show();
        std::unique_ptr<QMenu> menu(sidebar.makeMenu(0, &sidebar));
        // "Delete Site" is the last action of the menu, as the menu's table above expects.
        menu->actions().constLast()->trigger();
        QMessageBox *box = nullptr;
        // The question does not block the trigger, so the box is looked for by name once the
        // trigger has returned.
        QTRY_VERIFY((box = sidebar.findChild<QMessageBox *>(u"deleteSiteConfirmation"_s)));
        QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), box->button(QMessageBox::Cancel)); // Return keeps the site
        QVERIFY(!box->windowTitle().contains(u"Harbour"_s));
        // The helper joins text and detail with "|"; the first section is the question alone.
        QCOMPARE(answerMessageBox(&sidebar, answer).section(u'|', 0, 0),
                 u"Are you sure you want to delete Harbour? This action cannot be undone."_s);
        // The answer has been handled once the box is gone; the store and the disk are checked
        // after that.
        QTRY_VERIFY(!sidebar.findChild<QMessageBox *>(u"deleteSiteConfirmation"_s));
        QCOMPARE(store->myVorlets().size(), listed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(folder), listed);
        QCOMPARE(bool(store->selectedView()), listed);
        // An alert belongs to the failure alone: neither cancelling nor a deletion that works may
        // raise one.
        QCOMPARE(store->isShowingAlert(), fails);
        if (fails) {
            QCOMPARE(store->alertTitle(), u"Failed to Delete Site"_s);
            QCOMPARE(store->alertMessage(), u"The folder could not be removed."_s);
        }
    }
};

// Written out instead of using QTEST_MAIN, because the program has a second mode that must be
// chosen before any test runs.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("VORLET_PRINT_SITE_ORDER")) {
        // The child of dragReorderSurvivesARestart, in its parent's home folder: the own sites in
        // the order the store loads them.
        installSettingsFormat();
        // The child skips the test class and thus privateHome and init, which would replace or
        // empty the library it is meant to read.
        auto store = loadedStore();
        // The "site: " prefix is what the parent searches for in the output, so the two have to
        // change together.
        for (const QString &name : siteNames(*store))
            std::printf("site: %s\n", qPrintable(name));
        return 0;
    }
    TestAppSidebarView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appsidebarview.moc"
