/*
 * Checks a post's tile and its menu against a store loaded from sites written to disk: badges,
 * title lines, the entries offered, and what pinning, exporting, deleting and sharing leave
 * behind. The menu tests write their site first, load the store, compose the sidebar services from
 * it, and only then build the menu. Folder panel, browser and file manager are replaced by
 * callbacks that belong to the whole process, so scope guards take them out again. Outcomes are
 * read from the models and, where files are written, from the disk too.
 */
#include <app/shellfixture.h>
#include <editionrun.h>

#include <media/KQMediaView/kqmediamanager.h>
#include <model/myarticlemodel.h>
#include <model/myvorletrecord.h>
#include <templatestore/templatestore.h>
#include <views/widgets/listbadgeview.h>
#include <views/myarticlegridmenu.h>
#include <views/myarticlegridview.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/openpanel.h>
#include <views/sharingservicepicker.h>
#include <views/sidebarservices.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QMimeData>
#include <QTimer>

using namespace ShellTest;
using Vorlet::Views::ListBadgeView;
using Vorlet::Views::MyArticleGridMenu;
using Vorlet::Views::MyArticleGridView;
using Vorlet::Views::SidebarServices;
using Kind = ListBadgeView::Kind;

// Files in the post's public folder, named in its attachments.
static void attach(Model::MyArticleModel &article, const QStringList &names, std::optional<QString> video = {})
{
    // Each file holds a single byte, so a badge can't come from real picture or video content. The
    // video gets a file like the others but is named in videoFilename, not in the attachments:
    // a.gif with v.mp4 gives two files and one attachment.
    QDir().mkpath(article.publicBasePath());
    for (const QString &name : names + (video ? QStringList{*video} : QStringList())) {
        QFile file(article.publicBasePath() + u'/' + name);
        // Ends the whole run, because a QVERIFY in this helper would only return from the helper
        // and the test would carry on without its file.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write an attachment");
        file.write("x");
    }
    article.updateArticle([names, video](Model::ArticleFields &fields) {
        fields.attachments = names;
        fields.videoFilename = video;
    });
}

// Separators become "-", so one list comparison covers the order and the grouping of a menu.
// Submenus are not entered; a test passes an entry's submenu in by itself.
static QStringList menuTexts(const QList<MyArticleGridMenu::Entry> &entries)
{
    QStringList texts;
    for (const MyArticleGridMenu::Entry &entry : entries)
        texts.append(entry.action == MyArticleGridMenu::Action::Separator ? u"-"_s : entry.text);
    return texts;
}

class TestMyArticleGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        useNodeProgram();
        // Needed by the tests that pin and delete, which look at the front page rendered from a
        // template. The shared store of templates is loaded once for the whole run.
        QVERIFY(Render::TemplateStore::shared().load());
    }
    // Qt Test calls this before every test function and again before every data row, so a test can
    // take the first site in the store as the one it wrote.
    void init() { clearLibrary(); }

    void badgesFollowThePost_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("video");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QList<Kind>>("badges");
        // The expected lists are ordered: the kind of file first, then Pinned, then Group. A
        // single picture gets no badge at all.
        QTest::newRow("one-picture") << QStringList{u"a.png"_s} << QString() << false << QList<Kind>{};
        QTest::newRow("two-pictures") << QStringList{u"a.png"_s, u"b.png"_s} << QString() << false
                                      << QList<Kind>{Kind::Group};
        // Two rules meet here: GIF is shown rather than Video, and the video counts as a second
        // file, which brings the Group badge although there is one attachment.
        QTest::newRow("gif-and-video") << QStringList{u"a.gif"_s} << u"v.mp4"_s << false
                                       << QList<Kind>{Kind::GIF, Kind::Group};
        // Video is shown rather than PDF, and all three places are taken: kind, pin and group.
        QTest::newRow("video-and-pdf") << QStringList{u"a.pdf"_s} << u"v.mp4"_s << true
                                       << QList<Kind>{Kind::Video, Kind::Pinned, Kind::Group};
        QTest::newRow("pdf-pinned") << QStringList{u"a.pdf"_s} << QString() << true
                                    << QList<Kind>{Kind::PDF, Kind::Pinned};
    }

    void badgesFollowThePost()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, video);
        QFETCH(bool, pinned);
        QFETCH(QList<Kind>, badges);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        auto store = loadedStore();
        Model::MyArticleModel &article = *store->myVorlets().constFirst()->articles()->constFirst();
        // An empty column stands for a post without a video and has to become nullopt; an empty
        // string would be a video file name that is set.
        attach(article, files, video.isEmpty() ? std::nullopt : std::optional<QString>(video));
        // Being pinned is stored as the time of pinning, not as a flag, so any time will do.
        if (pinned)
            article.update([](Model::MyArticleFields &fields) { fields.pinned = QDateTime::currentDateTimeUtc(); });
        QCOMPARE(MyArticleGridView::badges(article), badges);
    }

    void badgesSitInTheirCorners()
    {
        // Chips keep 4 from the tile's edges: 128 - 4 = 124 on the right and at the bottom. This
        // holds exactly because QRectF's right edge is x plus width; QRect's would be one less.
        const QRectF tile(0, 0, 128, 128);
        QCOMPARE(ListBadgeView::chipRect(Kind::Pinned, tile).topLeft(), QPointF(4, 4));
        QCOMPARE(ListBadgeView::chipRect(Kind::Group, tile).topRight(), QPointF(124, 4));
        QCOMPARE(ListBadgeView::chipRect(Kind::GIF, tile).bottomLeft(), QPointF(4, 124));
        QVERIFY(!ListBadgeView::chipRect(Kind::Pinned, tile).intersects(ListBadgeView::chipRect(Kind::Group, tile)));
        QVERIFY(!ListBadgeView::chipRect(Kind::Pinned, tile).intersects(ListBadgeView::chipRect(Kind::Video, tile)));
    }

    void longTitlesStopAtThreeLines()
    {
        const QFont font = MyArticleGridView::titleFont(QApplication::font());
        const QString title = u"A rather long title about the harbour, the boats, the morning light and "
                              "everything else that happened on that slow and sunny week in May"_s;
        // The text is far longer than three lines of this width can hold, so the limit is reached
        // and the ellipsis marks the cut. The short title below must come back whole, as one line
        // without an ellipsis.
        const QStringList lines = MyArticleGridView::titleLines(title, font, 112);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.constLast().endsWith(u"…"_s));
        QCOMPARE(MyArticleGridView::titleLines(u"Short"_s, font, 112), QStringList{u"Short"_s});
    }

    void menuItemsFollowThePost()
    {
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        // A node state of the test's own with a gateway port of its own; it launches no node.
        Ipfs::IPFSDaemon daemon;
        Ipfs::IPFSState node(daemon);
        // The port turns up again in the expected addresses below, so change them together.
        node.setGatewayPort(48080);
        auto store = loadedStore(false);
        Model::MyArticleModel *article = store->myVorlets().constFirst()->articles()->constFirst();
        article->updateArticle([](Model::ArticleFields &fields) { fields.attachments = QStringList{u"a.png"_s, u"b.png"_s}; });
        // Only a.png has a CID, so only it gets a "View on IPFS" entry; b.png is attached too but
        // is not offered.
        article->update([](Model::MyArticleFields &fields) { fields.cids = Model::StringMap{{u"a.png"_s, u"QmA"_s}}; });
        store->followNode(node);
        SidebarServices services = Vorlet::App::composeSidebarServices(*store);
        MyArticleGridMenu menu(article, *store, services);
        QCOMPARE(menuTexts(menu.entries()),
                 (QStringList{u"Edit Post"_s, u"Pin Post"_s, u"Settings"_s, u"-"_s, u"View “a.png” on IPFS"_s,
                              u"Copy Shareable Link"_s, u"Open Shareable Link in Browser"_s,
                              u"Test Post in Browser"_s, u"-"_s, u"Share"_s, u"-"_s, u"Delete Post"_s}));
        // Entry 4 follows Edit, Pin, Settings and the separator. Its address is the node's
        // gateway, then /ipfs/ and the picture's CID.
        QCOMPARE(menu.entries().at(4).url, QUrl(u"http://127.0.0.1:48080/ipfs/QmA"_s));
        // The post itself through the same gateway, in the user's browser.
        QList<QUrl> opened;
        Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        // The callback holds a reference to a local list. The guard is declared after that list
        // and so runs before the list is destroyed, on a failed check as well.
        const auto reset = qScopeGuard([] { Views::DesktopOpener::setOpener({}); });
        // The entry carries nothing but its action, so the address has to be worked out from the
        // post: its site's IPNS name, then the post's id, with a slash at the end.
        menu.run({MyArticleGridMenu::Action::TestInBrowser, {}, {}, {}}, nullptr);
        QCOMPARE(opened, QList<QUrl>{QUrl(u"http://127.0.0.1:48080/ipns/"_s + sampleIPNS(1) + u'/'
                                          + article->idString() + u'/')});
        article->update([](Model::MyArticleFields &fields) {
            fields.pinned = QDateTime::currentDateTimeUtc();
            fields.cids = Model::StringMap();
        });
        // The same menu object is asked again and follows the changed post. Without CIDs the view
        // entry is gone, so the link entry comes right after the separator.
        QCOMPARE(menuTexts(menu.entries()).mid(1, 4),
                 (QStringList{u"Unpin Post"_s, u"Settings"_s, u"-"_s, u"Copy Shareable Link"_s}));
    }

    // The edition's Export Post offers the post package only: nothing that cannot work here
    // (handing the post to a nearby device) is on the menu.
    void exportOffersOnlyWhatWorks()
    {
        // In another edition the check is passed on under this slot's name, so the string has to
        // change when the slot is renamed.
        if (!Store::VorletStore::isTindrelEdition()) {
            QVERIFY(EditionRun::passesAsTindrel(u"exportOffersOnlyWhatWorks"_s));
            return;
        }
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        auto store = loadedStore();
        Model::MyArticleModel *article = store->myVorlets().constFirst()->articles()->constFirst();
        SidebarServices services = Vorlet::App::composeSidebarServices(*store);
        MyArticleGridMenu menu(article, *store, services);
        const QList<MyArticleGridMenu::Entry> entries = menu.entries();
        const auto exportPost = std::find_if(entries.cbegin(), entries.cend(), [](const MyArticleGridMenu::Entry &entry) {
            return entry.action == MyArticleGridMenu::Action::ExportPost;
        });
        // Must come before the submenu is read, since an entry that was not found leaves the end
        // iterator, which can't be dereferenced.
        QVERIFY(exportPost != entries.cend());
        QCOMPARE(menuTexts(exportPost->submenu), QStringList{u"Save as Post Data File"_s});
    }

    // "Save as Post Data File" says where the package went, as a success, and shows it in the
    // file manager; a failure gets the failure's alert; a folder not chosen, none.
    void saveAsPostDataFileTellsTheOutcome_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message"); // %1: the package's path
        QTest::addColumn<Store::VorletStore::AlertStyle>("style");
        QTest::newRow("saved") << u"saved"_s << u"Post Exported"_s << u"The post was saved as %1."_s
                               << Store::VorletStore::AlertStyle::Information;
        // The message has no %1, so filling in the path later leaves it as it stands. The quoted
        // name is the post's title with ".post" added, as the test builds the package's path.
        QTest::newRow("failed") << u"there-already"_s << u"Failed to Export Post"_s
                                << u"\"Morning light over the harbour.post\" exists already."_s
                                << Store::VorletStore::AlertStyle::Warning;
        // An empty title means that no alert is expected. The style is compared all the same, and
        // Warning is what the store must report when no alert was raised.
        QTest::newRow("no-folder") << u"no-folder"_s << QString() << QString() << Store::VorletStore::AlertStyle::Warning;
    }

    void saveAsPostDataFileTellsTheOutcome()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(Store::VorletStore::AlertStyle, style);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        auto store = loadedStore();
        Model::MyArticleModel *article = store->myVorlets().constFirst()->articles()->constFirst();
        QTemporaryDir out;
        const QString package = out.filePath(article->title() + u".post"_s);
        // A folder already standing at the package's path is what makes the export fail.
        if (outcome == u"there-already"_s)
            QVERIFY(QDir().mkpath(package));
        // The folder panel is answered here; the file manager stays closed.
        Views::OpenPanel::setResponder([&](const Views::OpenPanelRequest &) {
            // An empty list is the panel's answer when the user chose nothing.
            return outcome == u"no-folder"_s ? QStringList() : QStringList{out.path()};
        });
        QStringList revealed;
        Views::DesktopOpener::setRevealer([&revealed](const QString &path) { revealed.append(path); });
        const auto reset = qScopeGuard([] {
            Views::OpenPanel::setResponder({});
            Views::DesktopOpener::setRevealer({});
        });
        SidebarServices services = Vorlet::App::composeSidebarServices(*store);
        MyArticleGridMenu menu(article, *store, services);
        MyArticleGridMenu::Entry entry;
        entry.action = MyArticleGridMenu::Action::SaveAsPostDataFile;
        menu.run(entry, nullptr);
        // Nothing is waited for after run(), so the export has to be finished and its alert raised
        // by the time run() returns.
        QCOMPARE(store->isShowingAlert(), !title.isEmpty());
        QCOMPARE(store->alertTitle(), title);
        QCOMPARE(store->alertMessage(), message.arg(package));
        QCOMPARE(store->alertStyle(), style);
        // In the failed case the folder exists because the test made it, so the check looks for a
        // file inside: the export must not have put anything of the post there.
        QCOMPARE(QFileInfo::exists(package + u"/hero.png"_s), outcome == u"saved"_s); // the post's files
        QCOMPARE(revealed, outcome == u"saved"_s ? QStringList{package} : QStringList());
    }

    void pinWritesTheRecordAndReorders()
    {
        // Three posts, newest first: pinning the last one has to move it from index 2 to index 0,
        // past both others.
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 3);
        auto store = loadedStore();
        Model::MyVorletModel *site = store->myVorlets().constFirst();
        store->setSelectedView(Store::VorletDetailViewType::myVorlet(site));
        Model::MyArticleModel *oldest = site->articles()->constLast();
        SidebarServices services = Vorlet::App::composeSidebarServices(*store);
        const QString front = site->publicBasePath() + u"/index.html"_s;
        // With the old page gone, the page read below can only have been written by the pinning.
        QFile::remove(front);
        MyArticleGridMenu menu(oldest, *store, services);
        QVERIFY(QCoro::waitFor(menu.setPinned(true)));
        QCOMPARE(site->articles()->constFirst(), oldest);
        // The front page is written again with the pinned post before the newer ones.
        QFile page(front);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        const qsizetype pinned = html.indexOf(oldest->title());
        QVERIFY(pinned >= 0);
        // indexOf gives -1 for a title that is missing, and as pinned is at least 0 the comparison
        // then fails too. Both posts have to be on the page, in this order.
        QVERIFY(pinned < html.indexOf(site->articles()->at(1)->title()));
        QCOMPARE(store->selectedArticle(), oldest);
        // Read back from the disk, because the model could be right while the record was never
        // written.
        const Result<Model::MyArticleRecord> saved = Model::loadMyArticleRecord(oldest->path());
        QVERIFY(saved && saved->own.pinned);
        QVERIFY(QCoro::waitFor(menu.setPinned(false)));
        // Unpinning has to sort the post back to its place by age, not just leave it where the pin
        // had put it.
        QCOMPARE(site->articles()->constLast(), oldest);
        QVERIFY(!Model::loadMyArticleRecord(oldest->path())->own.pinned);
    }

    void failedPinWriteRestoresTheOldState()
    {
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 2);
        auto store = loadedStore();
        Model::MyVorletModel *site = store->myVorlets().constFirst();
        Model::MyArticleModel *article = site->articles()->constLast();
        // A copy of the list, not a reference, so it still holds the old order if the pinning
        // changes the site's own list.
        const QList<Model::MyArticleModel *> order = *site->articles();
        // A folder where the post's record goes: it cannot be written.
        const QString record = article->path();
        QVERIFY(QFile::rename(record, record + u".aside"_s));
        // The folder inside makes the obstacle non-empty, so it can't be cleared away by a plain
        // removal or replaced by renaming a new file onto it.
        QVERIFY(QDir().mkpath(record + u"/in-the-way"_s));
        SidebarServices services = Vorlet::App::composeSidebarServices(*store);
        MyArticleGridMenu menu(article, *store, services);
        QVERIFY(!QCoro::waitFor(menu.setPinned(true)));
        // The model may have been changed before the write was tried, so the pin and the order
        // must both be back as they were, and the user must be told.
        QVERIFY(!article->fields().pinned);
        QCOMPARE(*site->articles(), order);
        QVERIFY(store->isShowingAlert());
        QCOMPARE(store->alertTitle(), u"Failed to Pin Post"_s);
        QVERIFY(!store->alertMessage().isEmpty());
        // The obstacle goes first because QFile::rename does not replace something that already
        // exists.
        QVERIFY(QDir(record).removeRecursively());
        QVERIFY(QFile::rename(record + u".aside"_s, record));
        QVERIFY(!Model::loadMyArticleRecord(record)->own.pinned); // the record as it was
    }

    // Deleting a post closes its viewer and takes it off its site's list; the site's record and
    // pages are written without it, and the site is published even when its pages could not be
    // rendered (that failure shows on the site's row).
    void deletedPostIsGoneBeforeTheSiteIsSaved_data()
    {
        QTest::addColumn<bool>("templateThere");
        QTest::newRow("rendered") << true;
        QTest::newRow("template-missing") << false;
    }

    void deletedPostIsGoneBeforeTheSiteIsSaved()
    {
        QFETCH(bool, templateThere);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 2);
        auto store = loadedStore(); // offline: the publish waits for the node
        Model::MyVorletModel *site = store->myVorlets().constFirst();
        Model::MyArticleModel *article = site->articles()->constFirst();
        // Id, title and record path are copied now, because the checks after the deletion need
        // them and must not reach through the article pointer by then.
        const QUuid id = article->id();
        const QString title = article->title();
        const QString kept = site->articles()->constLast()->title();
        const QString record = article->path();
        const QDateTime updatedBefore = site->record().updated;
        const QString front = site->publicBasePath() + u"/index.html"_s;
        // The old page is removed so that its presence afterwards tells whether the site was
        // rendered: there in the first row, absent in the second.
        QFile::remove(front);
        if (!templateThere)
            site->update([](Model::MyVorletRecord &fields) { fields.templateName = u"Gone"_s; });
        SidebarServices services = Vorlet::App::composeSidebarServices(*store);
        Media::KQMediaManager &viewers = Media::KQMediaManager::shared();
        // The viewers belong to a shared manager, so a check that fails halfway must not leave a
        // window open for the next test.
        const auto closeViewers = qScopeGuard([&viewers] { viewers.closeAll(); });
        // The viewer is opened under the post's id, the same key by which it is looked up before
        // and after the deletion.
        services.openMedia(article->attachmentURLs(), title, id, QSize());
        QVERIFY(viewers.window(id));
        auto *menu = new MyArticleGridMenu(article, *store, services);
        QWidget anchor;
        anchor.show();
        menu->run({MyArticleGridMenu::Action::Delete, {}, {}, {}}, &anchor);
        QMessageBox *box = nullptr;
        // The box is found by its object name among the anchor's children and is polled for, so it
        // may appear after run() has returned.
        QTRY_VERIFY((box = anchor.findChild<QMessageBox *>(u"deletePostConfirmation"_s)));
        QVERIFY(box->text().startsWith(u"Are you sure you want to delete this post?\n\n"_s));
        QVERIFY(box->text().endsWith(u"\n\nThis action cannot be undone."_s));
        // A short title; Return and Escape keep the post.
        QVERIFY(!box->windowTitle().contains(u"delete"_s));
        QCOMPARE(box->defaultButton()->text(), u"Cancel"_s);
        QCOMPARE(box->escapeButton(), static_cast<QAbstractButton *>(box->defaultButton()));
        // The button is found by its visible text, since the order of a message box's buttons
        // differs between platforms and its label may carry a mnemonic mark.
        for (QAbstractButton *button : box->buttons()) {
            if (ShellTest::shownText(button->text()) == u"Delete"_s)
                button->click();
        }
        // This is the one wait for the deletion. The viewer, the list, the record and the page are
        // checked after it without waiting, so all of that has to be done before the site is
        // queued for publishing.
        QTRY_VERIFY(store->isWaitingForNode(*site));
        // The pages were rendered (or failed to) before the site went to be published.
        QCOMPARE(QFileInfo::exists(front), templateThere);
        QVERIFY(!viewers.window(id));
        QCOMPARE(site->articles()->size(), 1);
        QVERIFY(!QFileInfo::exists(record));
        const Result<Model::MyVorletRecord> saved = Model::loadMyVorletRecord(site->recordPath());
        QVERIFY(saved);
        QVERIFY(saved->updated != updatedBefore);
        // The time on disk must be new and also equal to the one in memory; a record saved before
        // the model's time was set would differ here.
        QCOMPARE(saved->updated, site->record().updated);
        if (templateThere) {
            QFile page(front);
            QVERIFY(page.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(page.readAll());
            QVERIFY(html.contains(kept));
            QVERIFY(!html.contains(title));
            QVERIFY(store->publishFailure(*site).isEmpty());
        } else {
            // The failure may reach the site's row after the site was queued, so it is polled for.
            QTRY_VERIFY(!store->publishFailure(*site).isEmpty());
        }
    }

    void copyLinkLeavesExactlyTheURL()
    {
        QWidget anchor;
        anchor.show();
        // Has to exist before show() opens the menu. The entries offered are compared below, and
        // the clipboard shows what choosing the first, "Copy Link", did.
        FirstPopupEntry pick;
        // A known text goes in first, so a copy that did nothing can't pass on what the clipboard
        // held before.
        QGuiApplication::clipboard()->setText(u"something else"_s);
        // The %20 must come back as it is, not decoded to a space, so that the pasted address
        // stays in one piece.
        const QUrl url(u"https://example.org/posts/a%20b/"_s);
        Views::SharingServicePicker::show({QVariant(url)}, &anchor);
        QCOMPARE(pick.offered, (QStringList{u"Copy Link"_s, u"Send by Email"_s, u"Open in Browser"_s}));
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(data->text(), u"https://example.org/posts/a%20b/"_s);
        QCOMPARE(data->formats().filter(u"text/plain"_s).size() >= 1, true);
        // Text alone: with a URL list or HTML beside it, the program pasted into could choose
        // another form than the exact address.
        QVERIFY(!data->hasUrls() && !data->hasHtml() && !data->hasImage());
    }

    // Send by Email goes to the desktop's opener; when it has no mail program (or there is no
    // opener at all) an alert says so instead of nothing happening.
    void sendByEmailSaysWhenNoMailProgramAnswers_data()
    {
        QTest::addColumn<QString>("opener"); // the desktop opener's script, none without
        QTest::addColumn<bool>("alert");
        QTest::newRow("no-opener") << QString() << true;
        // An opener that is there but ends with a code other than 0 must count as no mail program,
        // just like a missing one.
        QTest::newRow("no-mail-program") << u"echo 'xdg-open: no method available' >&2; exit 3"_s << true;
        // The script writes its first argument to a file in the test's folder; "@" is replaced by
        // that folder's path when the script is made.
        QTest::newRow("mail-program") << u"printf '%s' \"$1\" > '@/opened'"_s << false;
    }
    void sendByEmailSaysWhenNoMailProgramAnswers()
    {
        QFETCH(QString, opener);
        QFETCH(bool, alert);
        QTemporaryDir programs;
        if (!opener.isEmpty()) {
            QFile script(programs.filePath(u"xdg-open"_s));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n" + opener.replace(u'@', programs.path()).toUtf8() + "\n");
            // Closed before it is run, because Linux refuses to execute a file that is still open
            // for writing.
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // The desktop's programs are the ones in this folder alone.
        const QByteArray path = qgetenv("PATH");
        // The script still runs with this narrow path: its shell is named by full path, and echo
        // and printf are normally built into the shell.
        qputenv("PATH", programs.path().toUtf8());
        const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });
        QWidget anchor;
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        QTimer pick;
        // The menu may run its own event loop inside show(), so the choice is made from a timer.
        // It ticks every 20 ms, does nothing until a popup is up, then picks the entry, presses
        // Return and stops.
        connect(&pick, &QTimer::timeout, &pick, [&pick] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions()) {
                if (action->text().remove(u'&') == u"Send by Email"_s)
                    menu->setActiveAction(action);
            }
            QTest::keyClick(menu, Qt::Key_Return);
            pick.stop();
        });
        pick.start(20);
        Views::SharingServicePicker::show({QVariant(QUrl(u"https://example.org/a/"_s))}, &anchor);
        // A stopped timer is the proof that a menu was seen and an entry chosen; otherwise the
        // checks below would be about nothing.
        QTRY_VERIFY(!pick.isActive());
        if (alert) {
            QMessageBox *box = nullptr;
            QTRY_VERIFY((box = anchor.findChild<QMessageBox *>(u"noMailApplication"_s)) && box->isVisible());
            QCOMPARE(box->text(), u"No Email Application"_s);
            // Two rows end in this alert, so the picture is taken only in the one without an
            // opener.
            if (const QString shots = qEnvironmentVariable("VORLET_SCREENSHOT_DIR"); !shots.isEmpty() && opener.isEmpty()) {
                QVERIFY(QTest::qWaitForWindowExposed(box));
                QTest::qWait(150);
                QVERIFY(box->grab().save(shots + u"/alert-no-mail-"_s + qEnvironmentVariable("VORLET_COLOR_SCHEME")
                                         + u".png"_s));
            }
            box->close();
        } else {
            // The shell makes the file before it writes to it.
            QTRY_VERIFY(QFileInfo(programs.filePath(u"opened"_s)).size() > 0);
            QFile opened(programs.filePath(u"opened"_s));
            QVERIFY(opened.open(QIODevice::ReadOnly));
            // The link travels as the mail's body, with no recipient filled in, and reaches the
            // opener as a single argument.
            QCOMPARE(opened.readAll(), "mailto:?body=https://example.org/a/"_ba);
            // That something does not appear can't be polled for, so a late alert is given 200 ms
            // to show up before its absence counts.
            QTest::qWait(200);
            QVERIFY(!anchor.findChild<QMessageBox *>(u"noMailApplication"_s));
        }
    }
};

// The moc include has to stay in this file, because the class with Q_OBJECT is defined here and
// not in a header.
QTEST_MAIN(TestMyArticleGrid)
#include "tst_myarticlegrid.moc"
