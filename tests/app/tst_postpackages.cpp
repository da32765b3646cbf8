#include "shellfixture.h"

#include <app/appcommands.h>
#include <app/appmainwindow.h>
#include <model/myarticlemodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/sitebuildhooks.h>
#include <render/template.h>
#include <templatestore/templatestore.h>
#include <store/articlepackage.h>
#include <views/appsidebaritemmenu.h>
#include <views/appsidebarview.h>
#include <views/widgets/desktopopener.h>
#include <views/sheets/importarticlessitepicker.h>
#include <views/widgets/openpanel.h>

#include <QAction>
#include <QPushButton>

using namespace ShellTest;

// Post packages and the site's template as the application wires them: "Save as Post Data
// File" of the post grid, "Import Posts" with the site picker, and the template's items of the
// site menu, each through the services the running application uses.
class TestPostPackages final : public QObject
{
    Q_OBJECT

private:
    // Builds the post's public folder with the library's template, as a send does.
    static bool build(Model::MyArticleModel *article)
    {
        return bool(QCoro::waitFor(Render::ArticleBuild::savePublic(*article, App::composeSiteBuildHooks(), {})));
    }

    static Views::ImportArticlesSitePicker *openPicker()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *picker = window->findChild<Views::ImportArticlesSitePicker *>(); picker && window->isVisible())
                return picker;
        }
        return nullptr;
    }

    // An own site whose new posts are not prewarmed on public gateways: this machine reaches
    // none, and a prewarm still under way when the program ends would be left waiting there.
    static void writeSite(const QString &name, int n, int posts)
    {
        const QUuid id = writeOwnSite(name, sampleIPNS(n), posts);
        const QString path = libraryRoot() + u"/My/"_s + id.toString(QUuid::WithoutBraces).toUpper() + u"/vorlet.json"_s;
        Result<Model::MyVorletRecord> record = Model::loadMyVorletRecord(path);
        if (!record)
            qFatal("cannot read the site record");
        record->prewarmNewPost = false;
        if (!Model::saveMyVorletRecord(*record, path))
            qFatal("cannot write the site record");
    }

    // Whether the post list was asked to scroll to an imported post: the import's last step.
    static bool scrolledToAPost(const QSignalSpy &posted)
    {
        return std::any_of(posted.cbegin(), posted.cend(), [](const QList<QVariant> &notice) {
            return notice.at(0).toString() == Model::NotificationName::scrollToArticle;
        });
    }

    static QStringList texts(QMenu *menu)
    {
        QStringList found;
        for (QAction *action : menu->actions())
            found.append(action->isSeparator() ? u"-"_s : action->text());
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        QVERIFY(Render::TemplateStore::shared().load());
    }
    void init() { clearLibrary(); }
    void cleanup()
    {
        Views::OpenPanel::setResponder({});
        Views::DesktopOpener::setRevealer({});
        Views::DesktopOpener::setOpener({});
        QSettings().remove(Views::AppSidebarItemMenu::devModeKey);
    }

    // A post saved as a package from one site goes, by "Import Posts" and the picker, into the
    // site the user picks.
    void exportedPostImportsIntoThePickedSite()
    {
        writeSite(u"Harbour"_s, 1, 1);
        writeSite(u"Garden"_s, 2, 0);
        Shell shell;
        Model::MyVorletModel *harbour = shell.ownSite(u"Harbour"_s);
        Model::MyVorletModel *garden = shell.ownSite(u"Garden"_s);
        Model::MyArticleModel *post = harbour->articles()->first();
        QVERIFY(build(post));

        QTemporaryDir out;
        QStringList revealed;
        QList<Views::OpenPanelRequest> asked;
        Views::DesktopOpener::setRevealer([&revealed](const QString &path) { revealed.append(path); });
        Views::OpenPanel::setResponder([&asked, &out](const Views::OpenPanelRequest &request) {
            asked.append(request);
            if (request.folders)
                return QStringList{out.path()};
            QStringList packages;
            for (const QString &name : QDir(out.path()).entryList({u"*.post"_s}, QDir::Dirs))
                packages.append(QDir(out.path()).filePath(name));
            return packages;
        });

        // The grid's "Save as Post Data File".
        const Result<QString> exported = shell.shell->services().sidebar.exportArticle(post, &shell.shell->window());
        const QString package = out.path() + u"/"_s + post->title() + u".post"_s;
        QCOMPARE(exported.value_or(QString()), package); // for the alert that says where it went
        QVERIFY(QFileInfo::exists(package + u"/article.json"_s));
        QCOMPARE(revealed, QStringList{package});
        QCOMPARE(asked.constFirst().message, u"Choose Directory to Export Post"_s);
        QCOMPARE(asked.constFirst().prompt, u"Export"_s);

        // "Import Posts" with two sites: the picker asks where to.
        shell.shell->window().show();
        shell.shell->commands().importPosts();
        QCOMPARE(asked.constLast().packageEndings, QStringList{u".post"_s});
        QTRY_VERIFY(shell.store->isShowingVorletPicker());
        Views::ImportArticlesSitePicker *picker = nullptr;
        QTRY_VERIFY((picker = openPicker()));
        QPushButton *row = nullptr;
        for (QPushButton *candidate : picker->findChildren<QPushButton *>(u"site"_s)) {
            if (candidate->accessibleName() == u"Garden"_s)
                row = candidate;
        }
        QVERIFY(row);
        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE(garden->articles().value_or(QList<Model::MyArticleModel *>()).size(), 1);
        QTRY_VERIFY(scrolledToAPost(posted));
        QCOMPARE(garden->articles()->first()->title(), post->title());
        QVERIFY(garden->articles()->first()->id() != post->id());
        QCOMPARE(harbour->articles()->size(), 1);
        QTRY_VERIFY(!openPicker());
        QVERIFY(!shell.store->isShowingAlert());
    }

    // With one site the packages go in at once; a copy of a post the site has is refused with
    // the import's own reason.
    void oneSiteImportsAtOnce_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::newRow("new-post") << false;
        QTest::newRow("copy-of-a-post") << true;
    }
    void oneSiteImportsAtOnce()
    {
        QFETCH(bool, copy);
        writeSite(u"Harbour"_s, 1, 1);
        Shell shell;
        Model::MyVorletModel *harbour = shell.ownSite(u"Harbour"_s);
        Model::MyArticleModel *post = harbour->articles()->first();
        QVERIFY(build(post));
        QTemporaryDir out;
        const Result<QString> package = Store::ArticlePackage::exportArticle(*post, out.path(), true);
        QVERIFY(package);
        if (!copy)
            post->updateArticle([](Model::ArticleFields &fields) { fields.title = u"Renamed since"_s; });

        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        shell.shell->commands().importPostPackages({QUrl::fromLocalFile(*package)});
        QVERIFY(!shell.store->isShowingVorletPicker());
        if (copy) {
            QTRY_VERIFY(shell.store->isShowingAlert());
            QCOMPARE(shell.store->alertTitle(), u"Failed to Import Posts"_s);
            QVERIFY(!shell.store->alertMessage().contains(u"cannot be imported in this version"_s));
            QCOMPARE(harbour->articles()->size(), 1);
        } else {
            QTRY_COMPARE(harbour->articles()->size(), 2);
            QVERIFY(!shell.store->isShowingAlert());
            QTRY_VERIFY(scrolledToAPost(posted));
        }
    }

    // The site menu reads the site's template from the library: "Mint Settings" for a template
    // that declares settings, and the developer's template items.
    void siteMenuKnowsTheLibraryTemplate()
    {
        writeSite(u"Harbour"_s, 1, 0);
        auto store = loadedStore();
        QSettings().setValue(Views::AppSidebarItemMenu::devModeKey, u"1"_s);
        QList<QUrl> opened;
        Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        Views::AppSidebarView sidebar(*store, nullptr, App::composeSidebarServices(*store));
        std::unique_ptr<QMenu> menu(sidebar.makeMenu(0, &sidebar));
        const QStringList offered = texts(menu.get());
        QVERIFY2(offered.contains(u"Mint Settings"_s), qPrintable(offered.join(u", "_s)));
        QVERIFY(offered.contains(u"Show Template in Folder"_s));
        for (QAction *action : menu->actions()) {
            if (action->text() == u"Show Template in Folder"_s)
                action->trigger();
        }
        const std::shared_ptr<const Render::Template> plain = Render::TemplateStore::shared().templateNamed(u"Plain"_s);
        QVERIFY(plain);
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(plain->path())});
        for (QAction *action : menu->actions()) {
            if (action->text() == u"Mint Settings"_s)
                action->trigger();
        }
        QTRY_VERIFY(store->isConfiguringMint());
    }
};

QTEST_MAIN(TestPostPackages)
#include "tst_postpackages.moc"
