// A page template that stops parsing while the application runs: the own site that uses it is
// not rebuilt, and the user is told so, with the file and line, on the site's sidebar row and in
// a desktop notice; mending the template takes the mark away. With VORLET_SCREENSHOT_DIR set the
// row is photographed (tests/app/templaterefresh-screenshots.sh).

#include "store/librarystoreservices.h"
#include <publish/librarysandbox.h>

#include <app/composeservices.h>
#include <app/templaterefreshnotices.h>
#include <model/myvorletmodel.h>
#include <platform/jsonsettings.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <sitebuild/sitebuildhooks.h>
#include <sitebuild/templatesiterefresh.h>
#include <templatestore/templatestore.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>
#include <views/appsidebaritemview.h>
#include <views/widgets/apppalette.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace Vorlet;

class TestTemplateRefreshNotices final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + u"/share"_s).toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        installSettingsFormat();
        Views::AppPalette::apply(*qApp);
    }

    void brokenTemplateShowsOnTheRow()
    {
        LibrarySandbox library;
        Render::TemplateStore &templates = Render::TemplateStore::shared();
        QVERIFY(templates.templateNames().contains(u"Plain"_s));
        templates.setNotify({});
        const QUuid id = QUuid::createUuid();
        {
            Model::MyVorletModel made(Model::newMyVorletRecord(
                id, u"Harbour"_s, u"Boats"_s, u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s,
                QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), std::nullopt, u"Plain"_s));
            made.setArticles(QList<Model::MyArticleModel *>());
            QVERIFY(QDir().mkpath(made.articlesPath()));
            QVERIFY(QDir().mkpath(made.publicBasePath()));
            QVERIFY(Publish::saveMyVorlet(made));
        }
        Store::StoreServices services = StoreTest::libraryStoreServices();
        services.publish = {};
        Store::VorletStore store(services, {3'600'000, 3'600'000, 3'600'000});
        QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), 20000);
        Model::MyVorletModel *site = nullptr;
        for (Model::MyVorletModel *loaded : store.myVorlets()) {
            if (loaded->id() == id)
                site = loaded;
        }
        QVERIFY(site);

        Render::TemplateSiteRefresh refresh(templates, [&store] { return store.myVorlets(); },
                                            App::composeSiteBuildHooks());
        // The store's own notices and the rebuild's, in the order the user gets them.
        QStringList notices;
        App::TemplateRefreshNotices shown(refresh, store, [&notices](const QString &, const QString &title, const QString &body) {
            notices.append(title + u" | "_s + body);
        });
        templates.setNotify([&notices](const QString &title, const QString &body) { notices.append(title + u" | "_s + body); });
        // In a window of the desktop's colours, as the sidebar holds it.
        QWidget holder;
        auto *layout = new QVBoxLayout(&holder);
        auto *rowView = new Views::AppSidebarItemView(site, store, &holder);
        layout->addWidget(rowView);
        holder.resize(280, 44);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        Views::AppSidebarItemView &row = *rowView;
        QVERIFY(row.failedMark()->isHidden());

        const QString footer = library.root() + u"/Templates/Plain/templates/footer.html"_s;
        QFile original(footer);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray good = original.readAll();
        original.close();
        write(footer, "<footer>\n{% if broken %}\n<p>never closed</p>\n</footer>\n");
        QTRY_VERIFY_WITH_TIMEOUT(!row.failedMark()->isHidden(), 20000);
        // The reason is read in the row itself, not only in its tooltip.
        QVERIFY2(row.failedMark()->text().startsWith(u"Not built: footer.html, line 2: "_s),
                 qPrintable(row.failedMark()->text()));
        if (const QString folder = qEnvironmentVariable("VORLET_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            holder.resize(280, layout->sizeHint().height());
            QTest::qWait(100);
            QVERIFY(holder.grab().save(u"%1/sidebar-row-template-broken-%2.png"_s.arg(
                folder, Views::AppPalette::isDark() ? u"dark"_s : u"light"_s)));
        }
        // No "reloaded" before it: the template read, but the site did not rebuild with it.
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().startsWith(u"Harbour was not rebuilt | Template Plain: footer.html, line "_s),
                 qPrintable(notices.join(u'\n')));

        // Mended: the site rebuilds, and only then the template is said to be reloaded.
        write(footer, good);
        QTRY_VERIFY_WITH_TIMEOUT(row.failedMark()->isHidden(), 20000);
        QCOMPARE(store.publishFailure(*site), QString());
        // The mark goes with the build's render; the notice follows at the rebuild's end.
        QTRY_COMPARE(notices.size(), 2);
        QCOMPARE(notices.last(), u"Template Plain reloaded | "_s);
        templates.setNotify({});
    }
};

QTEST_MAIN(TestTemplateRefreshNotices)
#include "tst_templaterefreshnotices.moc"
