#include "shellfixture.h"

#include <app/appcommands.h>
#include <app/appmainwindow.h>
#include <app/sitelink.h>
#include <app/vorletzevoappdelegate.h>
#include <model/myarticlemodel.h>
#include <publish/unfinishedwork.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/sitebuildhooks.h>
#include <templatestore/templatestore.h>
#include <store/articlepackage.h>
#include <store/backup/backupnode.h>
#include <store/backup/sitebackup.h>
#include <views/widgets/accesskeys.h>
#include <writer/vorletquickshareviewmodel.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLocalServer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

using namespace ShellTest;
using Vorlet::App::OpenedFilesRoute;

// Files the desktop hands to the application: where each list goes and what the user sees when
// an import fails.
class TestOpenFiles final : public QObject
{
    Q_OBJECT

private:
    static QList<QUrl> urls(const QStringList &names)
    {
        QList<QUrl> list;
        for (const QString &name : names)
            list.append(QUrl::fromLocalFile(u"/tmp/in/"_s + name));
        return list;
    }

    // What the post import says of a file named as a package.
    static inline const QString brokenPackage = u"\"b.post\" is not a post package."_s;
    // What the backup import says of a bundle with the right ending but nothing inside.
    static inline const QString keylessBackup = u"The backup lacks the site's record or its key."_s;

    // A folder of what the desktop hands over: two empty site bundles, a file named as a post
    // package, a picture and a file named as a backup.
    struct Files
    {
        std::unique_ptr<QTemporaryDir> folder = std::make_unique<QTemporaryDir>();
        QUrl url(const QString &name) const { return QUrl::fromLocalFile(folder->filePath(name)); }
    };
    static Files handedOverFiles()
    {
        Files files;
        for (const QString &bundle : {u"a.vorlet"_s, u"x.site"_s})
            QDir().mkpath(files.folder->filePath(bundle));
        samplePicture(1, QSize(64, 48)).save(files.folder->filePath(u"photo.jpg"_s));
        for (const QString &name : {u"b.post"_s, u"c.VORLET"_s}) {
            QFile other(files.folder->filePath(name));
            if (!other.open(QIODevice::WriteOnly) || other.write("words") <= 0)
                qFatal("cannot write a handed-over file");
        }
        return files;
    }

    // The one own site "Harbour" with a post, in the library before the shell loads it.
    // Its new posts are not prewarmed on public gateways, which lie off this machine.
    static void writeHarbour()
    {
        const QUuid id = writeOwnSite(u"Harbour"_s, sampleIPNS(3), 1);
        const QString path = libraryRoot() + u"/My/"_s + id.toString(QUuid::WithoutBraces).toUpper() + u"/vorlet.json"_s;
        Result<Vorlet::Model::MyVorletRecord> record = Vorlet::Model::loadMyVorletRecord(path);
        if (!record)
            qFatal("cannot read the site record");
        record->prewarmNewPost = false;
        if (!Vorlet::Model::saveMyVorletRecord(*record, path))
            qFatal("cannot write the site record");
    }

    // The site's post saved as a package in `folder`, then renamed in the site so that the
    // package is a new post to it.
    static QString exportedPost(Vorlet::Model::MyVorletModel &site, const QString &folder)
    {
        Vorlet::Model::MyArticleModel *post = site.articles()->constFirst();
        if (!QCoro::waitFor(Vorlet::Render::ArticleBuild::savePublic(*post, Vorlet::App::composeSiteBuildHooks(), {})))
            qFatal("cannot build the post");
        const Result<QString> package = Vorlet::Store::ArticlePackage::exportArticle(*post, folder, true);
        if (!package)
            qFatal("cannot export the post");
        post->updateArticle([](Vorlet::Model::ArticleFields &fields) { fields.title = u"Renamed since"_s; });
        return *package;
    }

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        useNodeProgram();
        QVERIFY(Vorlet::Render::TemplateStore::shared().load());
    }
    void init() { clearLibrary(); }
    // What a test set going (an import's render, a send) ends before the next clears the
    // library, and the last before the process goes.
    void cleanup() { QTRY_VERIFY(Publish::UnfinishedWork::count() == 0); }

    void routeIsTheFirstFilesEnding_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("route");
        QTest::newRow("empty") << QStringList() << int(OpenedFilesRoute::Nothing);
        QTest::newRow("backup-then-post") << QStringList{u"a.vorlet"_s, u"b.post"_s} << int(OpenedFilesRoute::SiteBundle);
        QTest::newRow("site-bundle") << QStringList{u"a.site"_s} << int(OpenedFilesRoute::SiteBundle);
        QTest::newRow("post-then-backup") << QStringList{u"b.post"_s, u"a.vorlet"_s}
                                          << int(OpenedFilesRoute::ArticlePackages);
        QTest::newRow("upper-case-backup") << QStringList{u"a.VORLET"_s} << int(OpenedFilesRoute::QuickShare);
        QTest::newRow("mixed-case-post") << QStringList{u"b.Post"_s} << int(OpenedFilesRoute::QuickShare);
        QTest::newRow("picture") << QStringList{u"photo.jpg"_s, u"b.post"_s} << int(OpenedFilesRoute::QuickShare);
    }
    void routeIsTheFirstFilesEnding()
    {
        QFETCH(QStringList, files);
        QFETCH(int, route);
        QCOMPARE(int(Vorlet::App::routeOpenedFiles(urls(files))), route);
    }

    // Each route ends in its real import, seen as the user sees it: the backup's own complaint
    // (which names the ending it expected, so a bundle handed over as the wrong kind shows),
    // the post in the site, the composer with the files.
    void eachRouteReachesItsImport()
    {
        writeHarbour();
        const Files in = handedOverFiles();
        Shell shell;
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Harbour"_s);
        const QString package = exportedPost(*site, in.folder->path());
        Vorlet::App::VorletZevoAppDelegate &delegate = shell.shell->delegate();

        delegate.openFiles({in.url(u"a.vorlet"_s), in.url(u"b.post"_s)});
        QTRY_VERIFY(shell.store->isShowingAlert());
        QCOMPARE(shell.store->alertTitle(), u"Failed to Import Vorlet"_s);
        QCOMPARE(shell.store->alertMessage(), keylessBackup);
        shell.store->setIsShowingAlert(false);

        delegate.openFiles({in.url(u"x.site"_s)});
        QTRY_VERIFY(shell.store->isShowingAlert());
        QCOMPARE(shell.store->alertMessage(), keylessBackup);
        shell.store->setIsShowingAlert(false);

        delegate.openFiles({QUrl::fromLocalFile(package), in.url(u"a.vorlet"_s)});
        QTRY_COMPARE(site->articles()->size(), 2);
        QVERIFY(!shell.store->isShowingAlert());

        Vorlet::Writer::VorletQuickShareViewModel &composer = Vorlet::Writer::VorletQuickShareViewModel::shared();
        delegate.openFiles({in.url(u"photo.jpg"_s), in.url(u"c.VORLET"_s)});
        QTRY_VERIFY(shell.store->isQuickSharing());
        QCOMPARE(composer.fileURLs(), (QList<QUrl>{in.url(u"photo.jpg"_s), in.url(u"c.VORLET"_s)}));
        QCOMPARE(composer.selectedVorletID(), site->id());
    }

    // A pipe or socket under a package's or picture's name is never handed to an import: its
    // reader would wait for a writer. The plain files beside it still go on.
    void specialFilesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("socket");
        QTest::newRow("fifo-post") << u"pipe.post"_s << false;
        QTest::newRow("fifo-picture") << u"pipe.jpg"_s << false;
        QTest::newRow("socket-post") << u"socket.post"_s << true;
    }
    void specialFilesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(bool, socket);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        QLocalServer server;
        if (socket)
            QVERIFY(server.listen(path));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const QString picture = folder.filePath(u"photo.jpg"_s);
        QVERIFY(samplePicture(2, QSize(64, 48)).save(picture));

        writeHarbour();
        Shell shell;
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Harbour"_s);
        shell.shell->delegate().openFiles({QUrl::fromLocalFile(path), QUrl::fromLocalFile(picture)});
        QVERIFY(shell.store->isShowingAlert());
        QCOMPARE(shell.store->alertTitle(), u"Failed to Open Files"_s);
        QVERIFY(shell.store->alertMessage().contains(name));
        QTRY_VERIFY(shell.store->isQuickSharing());
        QCOMPARE(Vorlet::Writer::VorletQuickShareViewModel::shared().fileURLs(), QList<QUrl>{QUrl::fromLocalFile(picture)});
        QCOMPARE(shell.store->alertTitle(), u"Failed to Open Files"_s); // no import was tried
        QCOMPARE(site->articles()->size(), 1);
    }

    // A launch handing over 20,000 paths (none of them there) is refused with one message; the
    // window never works through them. The bound itself still opens.
    void tooManyHandedOverFilesAreRefused_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("refused");
        QTest::newRow("20,000") << 20'000 << true;
        QTest::newRow("one more than the bound") << int(Vorlet::App::VorletZevoAppDelegate::maximumOpenedFiles) + 1 << true;
        QTest::newRow("the bound") << int(Vorlet::App::VorletZevoAppDelegate::maximumOpenedFiles) << false;
    }
    void tooManyHandedOverFilesAreRefused()
    {
        QFETCH(int, count);
        QFETCH(bool, refused);
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(u"missing-%1.jpg"_s.arg(i));
        writeHarbour();
        Shell shell;
        Vorlet::Writer::VorletQuickShareViewModel &composer = Vorlet::Writer::VorletQuickShareViewModel::shared();
        shell.shell->delegate().openFiles(urls(names));
        if (refused) {
            QVERIFY(shell.store->isShowingAlert());
            QCOMPARE(shell.store->alertTitle(), u"Failed to Open Files"_s);
            QCOMPARE(shell.store->alertMessage(),
                     u"%1 files were handed over at once; at most 1000 can be opened together."_s.arg(count));
            QTest::qWait(100);
            QVERIFY(!shell.store->isQuickSharing());
        } else {
            // The composer is given them all (it names those it cannot take).
            QTRY_VERIFY(shell.store->isQuickSharing());
            QCOMPARE(composer.fileURLs().size() + composer.leftOutFiles().size(), count);
        }
    }

    void postImportFailuresShowTheirText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<QString>("message");
        QTest::newRow("publishing-desktop") << int(VorletError::ImportVorletArticlePublishingError) << false
                                            << u"Vorlet is in publishing progress, please try again later."_s;
        QTest::newRow("publishing-menu") << int(VorletError::ImportVorletArticlePublishingError) << true
                                         << u"Vorlet is publishing progress, please try again later."_s;
        QTest::newRow("other-desktop") << int(VorletError::ImportVorletArticleError) << false << brokenPackage;
        QTest::newRow("other-menu") << int(VorletError::ImportVorletArticleError) << true << brokenPackage;
    }
    void postImportFailuresShowTheirText()
    {
        QFETCH(int, kind);
        QFETCH(bool, fromMenu);
        QFETCH(QString, message);
        writeHarbour();
        const Files in = handedOverFiles();
        Shell shell;
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Harbour"_s);
        QList<QUrl> packages{in.url(u"b.post"_s)}; // a file, not a package
        if (kind == int(VorletError::ImportVorletArticlePublishingError)) {
            packages = {QUrl::fromLocalFile(exportedPost(*site, in.folder->path()))};
            site->setPublishing(true);
        }
        if (fromMenu)
            shell.shell->commands().importPostPackages(packages);
        else
            shell.shell->delegate().openFiles(packages);
        QTRY_VERIFY(shell.store->isShowingAlert());
        QCOMPARE(shell.store->alertTitle(), u"Failed to Import Posts"_s);
        QCOMPARE(shell.store->alertMessage(), message);
        QCOMPARE(site->articles()->size(), 1);
        site->setPublishing(false);
    }

    void quickPostFailureShowsTheWarning()
    {
        // A library without an own site: there is nowhere to post to.
        Shell shell;
        QString shown;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&shown] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown = box->text() + u" / "_s + box->informativeText();
                box->buttons().first()->click();
            }
        });
        answer.start(20);
        shell.shell->delegate().openFiles(urls({u"photo.jpg"_s}));
        QTRY_VERIFY(!shown.isEmpty());
        QCOMPARE(shown, u"Failed to Create Post / Create a site first: posts are published on one of your sites."_s);
        QVERIFY(!shell.store->isQuickSharing());
    }

    // A "vorlet://" link from outside: its site's name when it is one, else why not.
    void siteLinksAreChecked_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("name"); // empty: refused
        QTest::newRow("share-link") << u"vorlet://k51qzi5uqu5dabc"_s << u"k51qzi5uqu5dabc"_s;
        QTest::newRow("capital-scheme-trailing-slash") << u"VORLET://name.eth/"_s << u"name.eth"_s;
        QTest::newRow("no-slashes") << u"vorlet:name.eth"_s << u"name.eth"_s;
        QTest::newRow("web-address") << u"vorlet://https://example.com/feed"_s << u"https://example.com/feed"_s;
        QTest::newRow("doubled-trailing-slash") << u"vorlet://a//"_s << u"a"_s;
        QTest::newRow("empty") << u"vorlet://"_s << QString();
        QTest::newRow("template-browser") << u"vorlet://Template"_s << QString();
        QTest::newRow("space") << u"vorlet://a b"_s << QString();
        QTest::newRow("markup") << u"vorlet://<b>x</b>"_s << QString();
        QTest::newRow("control") << u"vorlet://a\u0007b"_s << QString();
        QTest::newRow("other-scheme") << u"https://example.com"_s << QString();
        QTest::newRow("too-long") << u"vorlet://"_s + QString(Vorlet::App::SiteLink::maximumLength, u'k') << QString();
    }
    void siteLinksAreChecked()
    {
        QFETCH(QString, link);
        QFETCH(QString, name);
        const Result<QString> read = Vorlet::App::SiteLink::siteName(link);
        QCOMPARE(read.value_or(QString()), name);
        if (!read)
            QVERIFY(read.error().message.startsWith(u"This link does not name a site: "_s));
    }

    // The launch's arguments: links stay as written, files become absolute paths, and one
    // holding a NUL is left out.
    void launchArgumentsKeepLinks()
    {
        QTest::ignoreMessage(QtWarningMsg, "A handed-over argument holding a NUL character was refused");
        const QStringList handed = Vorlet::App::SiteLink::handedOver(
            {u"vorlet://k51qzi5uqu5dabc"_s, u"file:///tmp/in/a.post"_s, u"b.post"_s, u"c.post\u0000/x"_s});
        QCOMPARE(handed, (QStringList{u"vorlet://k51qzi5uqu5dabc"_s, u"/tmp/in/a.post"_s,
                                      QDir::current().absoluteFilePath(u"b.post"_s)}));
    }

    // A link handed over as a launch hands it: the user's own site or a followed one is shown;
    // a bad link says why; another site is followed only when the user agrees, and a follow that
    // fails says so.
    void linksOpenTheirSite()
    {
        writeHarbour();
        writeFollowedSite(u"A Friend"_s);
        Shell shell;
        Vorlet::Model::MyVorletModel *harbour = shell.ownSite(u"Harbour"_s);
        Vorlet::Store::FollowedVorlet *friendSite = shell.store->followingVorlets().constFirst();
        using Vorlet::Store::VorletDetailViewType;

        shell.store->setSelectedView(std::nullopt);
        shell.shell->openRequested({u"vorlet://"_s + harbour->record().ipns});
        QTRY_COMPARE(shell.store->selectedView(), std::optional(VorletDetailViewType::myVorlet(harbour)));
        shell.shell->openRequested({u"vorlet://"_s + friendSite->link() + u'/'});
        QTRY_COMPARE(shell.store->selectedView(), std::optional(VorletDetailViewType::followingVorlet(friendSite)));

        shell.shell->openRequested({u"vorlet://not a name"_s});
        QTRY_VERIFY(shell.store->isShowingAlert());
        QCOMPARE(shell.store->alertTitle(), u"Cannot Open Link"_s);
        shell.store->setIsShowingAlert(false);

        // No web site answers at this address: the follow fails. The question shows the whole
        // name, also one as long as an IPNS name, wrapped inside the box, and its buttons have
        // keys of their own.
        const QString unknown = u"http://127.0.0.1:1/feed.xml"_s;
        const QList<std::pair<QString, bool>> questions{{unknown, false}, {unknown, true}, {sampleIPNS(7), false}};
        for (const auto &[name, agree] : questions) {
            QString asked;
            QStringList cut;
            QTimer answer;
            connect(&answer, &QTimer::timeout, this, [&asked, &cut, agree] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box || box->objectName() != u"followLinkQuestion"_s || !box->isVisible())
                    return;
                asked = box->text() + u" / "_s + box->informativeText();
                for (auto *label : box->findChildren<QLabel *>()) {
                    if (label->isVisible() && !label->text().isEmpty()
                        && (!box->rect().contains(label->geometry())
                            || label->height() < label->heightForWidth(label->width())))
                        cut.append(label->text());
                }
                QString keys;
                for (QAbstractButton *button : box->buttons()) {
                    const QChar key = Vorlet::Views::AccessKeys::of(button->text());
                    if (key.isNull() || keys.contains(key))
                        cut.append(u"no key of its own: "_s + button->text());
                    keys.append(key);
                }
                for (QAbstractButton *button : box->buttons()) {
                    if (shownText(button->text()) == (agree ? u"Follow"_s : u"Cancel"_s))
                        button->click();
                }
            });
            answer.start(20);
            shell.shell->openRequested({u"vorlet://"_s + name});
            QTRY_VERIFY(!asked.isEmpty());
            QVERIFY2(asked.contains(u"\""_s + name + u'"'), qPrintable(asked));
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u" | "_s)));
            if (agree) {
                QTRY_VERIFY_WITH_TIMEOUT(shell.store->isShowingAlert(), 20000);
                QCOMPARE(shell.store->alertTitle(), u"Cannot Follow Site"_s);
                shell.store->setIsShowingAlert(false);
            } else {
                QTest::qWait(200);
                QVERIFY(!shell.store->isShowingAlert());
            }
            QCOMPARE(shell.store->followingVorlets().size(), 1);
        }
    }

    // A flood of links to unknown sites: one question at a time, the sites of later links wait
    // their turn up to a bound, and those beyond it are dropped with one alert for the flood.
    void aFloodOfLinksAsksOneQuestionAtATime()
    {
        Shell shell;
        constexpr int links = 60;
        int asked = 0;
        int mostOpen = 0;
        bool answering = false; // once the whole flood has come in
        QStringList alerts;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            int open = 0;
            for (QWidget *window : QApplication::topLevelWidgets())
                open += window->isVisible() && window->objectName() == u"followLinkQuestion"_s;
            mostOpen = std::max(mostOpen, open);
            if (shell.store->isShowingAlert()) {
                alerts << shell.store->alertTitle();
                shell.store->setIsShowingAlert(false);
            }
            // The flood's own alert may be up as a window of its own by now: it is closed too.
            if (auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                alert && alert->objectName() == u"storeAlert"_s) {
                alert->accept();
                return;
            }
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!answering || !box || box->objectName() != u"followLinkQuestion"_s)
                return;
            ++asked;
            for (QAbstractButton *button : box->buttons()) {
                if (box->buttonRole(button) == QMessageBox::RejectRole)
                    button->click();
            }
        });
        answer.start(5);
        // Handed over as later launches hand them, one turn of the event loop each.
        for (int i = 0; i < links; ++i)
            QTimer::singleShot(0, this, [&shell, i] { shell.shell->openRequested({u"vorlet://http://127.0.0.1:1/feed-%1.xml"_s.arg(i)}); });
        // Answered once the later links have come in while the first question is open.
        QTimer::singleShot(800, this, [&answering] { answering = true; });
        const int expected = 1 + int(Vorlet::App::VorletZevoAppDelegate::maximumWaitingLinks);
        QTRY_COMPARE_WITH_TIMEOUT(asked, expected, 20'000);
        QTest::qWait(200);
        QCOMPARE(asked, expected);
        QCOMPARE(mostOpen, 1);
        QCOMPARE(alerts, QStringList{u"Too Many Links"_s});
        QVERIFY(shell.store->followingVorlets().isEmpty());
    }

    // A backup of a site, made and read back by the application's own export and import (the
    // site's key through the node program): the site comes first and is selected.
    void importedSiteComesFirstAndIsSelected()
    {
        writeOwnSite(u"Existing"_s, sampleIPNS(1), 0);
        const QUuid id = writeOwnSite(u"Imported"_s, sampleIPNS(2), 1);
        const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
        const Vorlet::Store::BackupNode node;
        const Result<Vorlet::Ipfs::IPFSCommandResult> made = Vorlet::Ipfs::IPFSCommand({u"key"_s, u"gen"_s, idText}).run();
        QVERIFY(made && made->status == 0);
        const Result<std::optional<QString>> ipns = node.keyId(idText);
        QVERIFY(ipns && *ipns);
        const QString recordPath = libraryRoot() + u"/My/"_s + idText + u"/vorlet.json"_s;
        Result<Vorlet::Model::MyVorletRecord> record = Vorlet::Model::loadMyVorletRecord(recordPath);
        QVERIFY(record);
        record->ipns = **ipns;
        QVERIFY(Vorlet::Model::saveMyVorletRecord(*record, recordPath));

        QTemporaryDir out;
        QString bundle;
        {
            Shell before;
            const Result<QString> exported =
                Vorlet::Store::SiteBackup::exportBackup(*before.ownSite(u"Imported"_s), out.path(), true, false, node, {});
            QVERIFY2(exported, exported ? "" : qPrintable(exported.error().message));
            bundle = *exported;
        }
        // The site leaves the library and the node, as if it had been made on another machine.
        QVERIFY(QDir(libraryRoot() + u"/My/"_s + idText).removeRecursively());
        QVERIFY(QDir(libraryRoot() + u"/Public/"_s + idText).removeRecursively());
        node.removeKey(idText);

        Shell shell;
        QCOMPARE(shell.store->myVorlets().size(), 1);
        const Result<> imported = shell.shell->commands().importSiteBundle(bundle);
        QVERIFY2(imported, imported ? "" : qPrintable(imported.error().message + u' ' + imported.error().detail));
        QCOMPARE(shell.store->myVorlets().size(), 2);
        QCOMPARE(shell.store->myVorlets().first()->id(), id);
        QCOMPARE(shell.store->myVorlets().first()->articles().value_or(QList<Vorlet::Model::MyArticleModel *>()).size(), 1);
        QCOMPARE(shell.store->selectedView()->myVorletSite()->id(), id);
        QCOMPARE(node.keyId(idText).value_or(std::nullopt), *ipns);
        QTRY_VERIFY(Vorlet::Store::KeyboardShortcutHelper::shared().activeMyVorlet()); // "Rebuild Site" can run
    }
};

QTEST_MAIN(TestOpenFiles)
#include "tst_openfiles.moc"
