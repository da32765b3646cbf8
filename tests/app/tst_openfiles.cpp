#include "shellfixture.h"

#include <app/appcommands.h>
#include <app/appmainwindow.h>
#include <app/vorletzevoappdelegate.h>

#include <QAbstractButton>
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

private Q_SLOTS:
    void initTestCase() { privateHome(); }
    void init() { clearLibrary(); }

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

    void eachRouteReachesItsImport()
    {
        QStringList bundles;
        QList<QList<QUrl>> packages;
        QList<QList<QUrl>> quickShares;
        const auto replace = [&](Vorlet::App::ShellServices &services) {
            services.importSiteBundle = [&bundles](const QString &path, bool siteExtension,
                                                   Vorlet::Store::VorletStore &) -> Result<Vorlet::Model::MyVorletModel *> {
                bundles.append(path + (siteExtension ? u" site"_s : u" vorlet"_s));
                return fail(VorletError::ImportVorletError, ErrorCode::Invalid, u"The bundle has no key."_s);
            };
            services.importArticlePackages = [&packages](QList<QUrl> list, bool) -> QCoro::Task<Result<>> {
                packages.append(list);
                co_return Result<>{};
            };
            services.prepareQuickShare = [&quickShares](const QList<QUrl> &list) -> Result<> {
                quickShares.append(list);
                return {};
            };
        };
        Shell shell(replace);
        Vorlet::App::VorletZevoAppDelegate &delegate = shell.shell->delegate();

        delegate.openFiles(urls({u"a.vorlet"_s, u"b.post"_s}));
        QTRY_COMPARE(bundles, QStringList{u"/tmp/in/a.vorlet vorlet"_s});
        // A bundle that does not import says so in the store's alert.
        QVERIFY(shell.store->isShowingAlert());
        QCOMPARE(shell.store->alertTitle(), u"Failed to Import Vorlet"_s);
        QCOMPARE(shell.store->alertMessage(), u"The bundle has no key."_s);
        shell.store->setIsShowingAlert(false);

        delegate.openFiles(urls({u"x.site"_s}));
        QTRY_COMPARE(bundles.size(), 2);
        QCOMPARE(bundles.last(), u"/tmp/in/x.site site"_s);

        delegate.openFiles(urls({u"b.post"_s, u"a.vorlet"_s}));
        QTRY_COMPARE(packages.size(), 1);
        QCOMPARE(packages.first(), urls({u"b.post"_s, u"a.vorlet"_s}));

        delegate.openFiles(urls({u"photo.jpg"_s, u"c.VORLET"_s}));
        QTRY_COMPARE(quickShares.size(), 1);
        QCOMPARE(quickShares.first().size(), 2);
        QVERIFY(shell.store->isQuickSharing());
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
        QFile picture(folder.filePath(u"photo.jpg"_s));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.close();

        int imports = 0;
        QList<QList<QUrl>> quickShares;
        const auto replace = [&](Vorlet::App::ShellServices &services) {
            services.importArticlePackages = [&imports](QList<QUrl>, bool) -> QCoro::Task<Result<>> {
                ++imports;
                co_return Result<>{};
            };
            services.prepareQuickShare = [&quickShares](const QList<QUrl> &list) -> Result<> {
                quickShares.append(list);
                return {};
            };
        };
        Shell shell(replace);
        shell.shell->delegate().openFiles({QUrl::fromLocalFile(path), QUrl::fromLocalFile(picture.fileName())});
        QVERIFY(shell.store->isShowingAlert());
        QCOMPARE(shell.store->alertTitle(), u"Failed to Open Files"_s);
        QVERIFY(shell.store->alertMessage().contains(name));
        QTRY_COMPARE(quickShares.size(), 1);
        QCOMPARE(quickShares.first(), QList<QUrl>{QUrl::fromLocalFile(picture.fileName())});
        QCOMPARE(imports, 0);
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
        QList<QList<QUrl>> quickShares;
        const auto replace = [&](Vorlet::App::ShellServices &services) {
            services.prepareQuickShare = [&quickShares](const QList<QUrl> &list) -> Result<> {
                quickShares.append(list);
                return {};
            };
        };
        Shell shell(replace);
        shell.shell->delegate().openFiles(urls(names));
        if (refused) {
            QVERIFY(shell.store->isShowingAlert());
            QCOMPARE(shell.store->alertTitle(), u"Failed to Open Files"_s);
            QCOMPARE(shell.store->alertMessage(),
                     u"%1 files were handed over at once; at most 1000 can be opened together."_s.arg(count));
            QTest::qWait(100);
            QVERIFY(quickShares.isEmpty());
        } else {
            QTRY_COMPARE(quickShares.size(), 1);
            QCOMPARE(quickShares.first().size(), count);
        }
    }

    void postImportFailuresShowTheirText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<QString>("message");
        QTest::newRow("publishing-desktop") << int(VorletError::ImportVorletArticlePublishingError) << false
                                            << u"Tindrel is in publishing progress, please try again later."_s;
        QTest::newRow("publishing-menu") << int(VorletError::ImportVorletArticlePublishingError) << true
                                         << u"Tindrel is publishing progress, please try again later."_s;
        QTest::newRow("other-desktop") << int(VorletError::ImportVorletArticleError) << false << u"Broken package."_s;
        QTest::newRow("other-menu") << int(VorletError::ImportVorletArticleError) << true << u"Broken package."_s;
    }
    void postImportFailuresShowTheirText()
    {
        QFETCH(int, kind);
        QFETCH(bool, fromMenu);
        QFETCH(QString, message);
        const auto replace = [&](Vorlet::App::ShellServices &services) {
            services.importArticlePackages = [kind](QList<QUrl>, bool) -> QCoro::Task<Result<>> {
                co_return fail(VorletError(kind), ErrorCode::Invalid, u"Broken package."_s);
            };
        };
        Shell shell(replace);
        if (fromMenu)
            shell.shell->commands().importPostPackages(urls({u"b.post"_s}));
        else
            shell.shell->delegate().openFiles(urls({u"b.post"_s}));
        QTRY_VERIFY(shell.store->isShowingAlert());
        QCOMPARE(shell.store->alertTitle(), u"Failed to Import Posts"_s);
        QCOMPARE(shell.store->alertMessage(), message);
    }

    void quickPostFailureShowsTheWarning()
    {
        const auto replace = [&](Vorlet::App::ShellServices &services) {
            services.prepareQuickShare = [](const QList<QUrl> &) -> Result<> {
                return fail(VorletError::VorletNotExistsError, ErrorCode::NotFound, u"There is no site to post to."_s);
            };
        };
        Shell shell(replace);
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
        QCOMPARE(shown, u"Failed to Create Post / There is no site to post to."_s);
        QVERIFY(!shell.store->isQuickSharing());
    }

    void importedSiteComesFirstAndIsSelected()
    {
        writeOwnSite(u"Existing"_s, sampleIPNS(1), 0);
        const QUuid id = writeOwnSite(u"Imported"_s, sampleIPNS(2), 1);
        const auto replace = [&](Vorlet::App::ShellServices &services) {
            // The bundle reader stands in with a site read from the library.
            services.importSiteBundle = [id](const QString &, bool, Vorlet::Store::VorletStore &store)
                -> Result<Vorlet::Model::MyVorletModel *> {
                Vorlet::Model::MyVorletModel *found = nullptr;
                store.changeMyVorlets([&](QList<Vorlet::Model::MyVorletModel *> &sites) {
                    for (qsizetype i = 0; i < sites.size(); ++i) {
                        if (sites.at(i)->id() == id)
                            found = sites.takeAt(i);
                    }
                });
                return found;
            };
        };
        Shell shell(replace);
        QVERIFY(shell.shell->commands().importSiteBundle(u"/tmp/in/Imported.vorlet"_s));
        QCOMPARE(shell.store->myVorlets().first()->id(), id);
        QCOMPARE(shell.store->selectedView()->myVorletSite()->id(), id);
        QTRY_VERIFY(Vorlet::Store::KeyboardShortcutHelper::shared().activeMyVorlet()); // "Rebuild Site" can run
    }
};

QTEST_MAIN(TestOpenFiles)
#include "tst_openfiles.moc"
