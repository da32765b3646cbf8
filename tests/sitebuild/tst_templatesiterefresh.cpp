#include "sitefixture.h"

#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <sitebuild/buildproblems.h>
#include <sitebuild/rebuildprogress.h>
#include <sitebuild/siterebuild.h>
#include <sitebuild/templatesiterefresh.h>
#include <templatestore/templatemonitor.h>

#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;

class TestTemplateSiteRefresh final : public QObject
{
    Q_OBJECT

    // Every file of the folder, by its path inside it.
    static QHash<QString, QByteArray> contents(const QString &folder)
    {
        QHash<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                files.insert(QDir(folder).relativeFilePath(path), file.readAll());
        }
        return files;
    }

    static void append(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write(text);
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Saving a page template of the site's template several times in a row rebuilds the site
    // once, with the edited page on disk; sites with another template are left alone.
    void editedPageRebuildsTheSiteOnce()
    {
        SiteFixture fixture;
        fixture.templates->setNotify({});
        Model::MyArticleModel *post = fixture.addArticle(u"Morning"_s, 3);
        QVERIFY(QCoro::waitFor(Render::SiteRebuild::rebuild(*fixture.site, fixture.hooks())));
        const QString articlePage = fixture.filePath(post, u"index.html"_s);
        QVERIFY(QFile::exists(articlePage));

        auto other = std::make_unique<Model::MyVorletModel>(Model::newMyVorletRecord(
            QUuid::createUuid(), u"Other"_s, {}, {}, SiteFixture::date(1), SiteFixture::date(1), std::nullopt, u"Tindrel"_s));
        Render::TemplateSiteRefresh refresh(
            *fixture.templates, [&] { return QList<Model::MyVorletModel *>{other.get(), fixture.site.get()}; },
            fixture.hooks(), nullptr, std::chrono::milliseconds(10000));
        QSignalSpy rebuilt(&refresh, &Render::TemplateSiteRefresh::siteRebuilt);
        // What the store publishes on: asked once, after the edits have stopped.
        QStringList publishes;
        connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, &refresh,
                [&publishes](const QString &name, const QVariant &object) {
                    if (name == Model::NotificationName::publishMyVorlet)
                        publishes.append(qobject_cast<Model::MyVorletModel *>(object.value<QObject *>())->idString());
                });
        // A rebuild after an edit on disk runs in the background: no progress sheet comes up
        // over the main window.
        bool sheetRaised = false;
        connect(&Render::RebuildProgress::shared(), &Render::RebuildProgress::changed, &refresh,
                [&sheetRaised] { sheetRaised |= Render::RebuildProgress::shared().isRebuilding(); });

        const QString footer = fixture.root() + u"/Templates/Plain/templates/footer.html"_s;
        for (int write = 0; write < 4; ++write) {
            QFile file(footer);
            QVERIFY(file.open(QIODevice::Append));
            file.write("<!-- edited " + QByteArray::number(write) + " -->\n");
            file.close();
            QTest::qWait(30);
        }
        QVERIFY(rebuilt.wait(10000));
        QTest::qWait(Render::TemplateMonitor::settleMilliseconds * 3);
        QCOMPARE(rebuilt.size(), 1);
        QCOMPARE(rebuilt.first().at(0).toString(), fixture.site->idString());
        QCOMPARE(rebuilt.first().at(1).toString(), QString());
        QVERIFY(!sheetRaised);

        QFile page(articlePage);
        QVERIFY(page.open(QIODevice::ReadOnly));
        QVERIFY(page.readAll().contains("<!-- edited 3 -->"));
        QVERIFY(fixture.readPublic(u"index.html"_s).contains(u"<!-- edited 3 -->"_s));
        QVERIFY(publishes.isEmpty()); // rebuilt on the edit, not published yet

        // Another save a moment later: rebuilt again, still not published.
        {
            QFile file(footer);
            QVERIFY(file.open(QIODevice::Append));
            file.write("<!-- edited again -->\n");
        }
        QVERIFY(rebuilt.wait(10000));
        QCOMPARE(rebuilt.size(), 2);
        QVERIFY(fixture.readPublic(u"index.html"_s).contains(u"<!-- edited again -->"_s));
        QVERIFY(publishes.isEmpty());
        // The edits have stopped: the site is published once.
        QSignalSpy asked(&refresh, &Render::TemplateSiteRefresh::publishRequested);
        QVERIFY(asked.wait(30000));
        QTest::qWait(500);
        QCOMPARE(publishes, QStringList{fixture.site->idString()});
    }

    // A page of the site's template that does not parse, and then an edit of another page while
    // it is broken: each rebuild fails, the public folder stays byte for byte as the last good
    // build left it, and the site's problem says why. Mended, the next rebuild goes through and
    // the problem goes.
    void aBrokenTemplateLeavesThePublicFolderAsItWas()
    {
        SiteFixture fixture;
        fixture.templates->setNotify({});
        fixture.addArticle(u"Morning"_s, 3);
        fixture.addArticle(u"Evening"_s, 4);
        QVERIFY(QCoro::waitFor(Render::SiteRebuild::rebuild(*fixture.site, fixture.hooks())));
        const QHash<QString, QByteArray> built = contents(fixture.publicPath());
        QVERIFY(built.contains(u"index.html"_s));

        Render::TemplateSiteRefresh refresh(
            *fixture.templates, [&] { return QList<Model::MyVorletModel *>{fixture.site.get()}; }, fixture.hooks(),
            nullptr, std::chrono::milliseconds(60000));
        QSignalSpy rebuilt(&refresh, &Render::TemplateSiteRefresh::siteRebuilt);
        const QString pages = fixture.root() + u"/Templates/Plain/templates/"_s;
        QFile index(pages + u"index.html"_s);
        QVERIFY(index.open(QIODevice::ReadOnly));
        const QByteArray goodIndex = index.readAll();
        index.close();
        append(pages + u"index.html"_s, "{% if broken %}\n");
        QVERIFY(rebuilt.wait(10000));
        QVERIFY(!rebuilt.last().at(1).toString().isEmpty());
        append(pages + u"article.html"_s, "<!-- marker of the edit -->\n");
        QVERIFY(rebuilt.wait(10000));
        QVERIFY(!rebuilt.last().at(1).toString().isEmpty());
        QVERIFY(contents(fixture.publicPath()) == built);
        QVERIFY(!Render::BuildProblems::shared().reason(fixture.site->id()).isEmpty());

        QVERIFY(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write(goodIndex);
        index.close();
        QTRY_VERIFY_WITH_TIMEOUT(!rebuilt.isEmpty() && rebuilt.last().at(1).toString().isEmpty(), 10000);
        QVERIFY(Render::BuildProblems::shared().reason(fixture.site->id()).isEmpty());
        const QHash<QString, QByteArray> mended = contents(fixture.publicPath());
        int marked = 0;
        for (auto it = mended.cbegin(); it != mended.cend(); ++it)
            marked += it.value().contains("<!-- marker of the edit -->");
        QVERIFY(marked >= 2);
    }

    // A page that parses but fails while it renders (an include of a page that is not there, a
    // filter given a number, a loop over a number), on the post pages or on the site's own,
    // while another page of the template (the footer, on every page) is edited: the rebuild
    // fails and says why, and not one file of the public folder changes, although every other
    // page rendered. Mended, the next rebuild goes through with the edit and the problem goes.
    void aTemplateThatFailsWhileRenderingLeavesThePublicFolderAsItWas_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("post-pages, include of a missing page") << u"article.html"_s << "{% include \"gone.html\" %}"_ba;
        QTest::newRow("post-pages, filter given a number") << u"article.html"_s << "{{ 5|join }}"_ba;
        QTest::newRow("site-pages, loop over a number") << u"index.html"_s << "{% for n in 5 %}{{ n }}{% endfor %}"_ba;
    }
    void aTemplateThatFailsWhileRenderingLeavesThePublicFolderAsItWas()
    {
        QFETCH(QString, page);
        QFETCH(QByteArray, fault);
        SiteFixture fixture;
        fixture.templates->setNotify({});
        fixture.setTags(fixture.addArticle(u"Morning"_s, 3), {u"birds"_s});
        fixture.addArticle(u"Evening"_s, 4);
        QVERIFY(QCoro::waitFor(Render::SiteRebuild::rebuild(*fixture.site, fixture.hooks())));
        const QHash<QString, QByteArray> built = contents(fixture.publicPath());
        QVERIFY(built.contains(u"index.html"_s) && built.contains(u"rss.xml"_s) && built.contains(u"birds.html"_s));

        Render::TemplateSiteRefresh refresh(
            *fixture.templates, [&] { return QList<Model::MyVorletModel *>{fixture.site.get()}; }, fixture.hooks(),
            nullptr, std::chrono::milliseconds(60000));
        QSignalSpy rebuilt(&refresh, &Render::TemplateSiteRefresh::siteRebuilt);
        const QString pages = fixture.root() + u"/Templates/Plain/templates/"_s;
        QFile broken(pages + page);
        QVERIFY(broken.open(QIODevice::ReadOnly));
        const QByteArray good = broken.readAll();
        broken.close();
        // Into the page's content block, where a page that extends another has its output.
        QByteArray faulty = good;
        const qsizetype block = faulty.indexOf("{% block content %}");
        faulty.insert(block < 0 ? faulty.size() : block + qsizetype(strlen("{% block content %}")), fault);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(faulty);
        broken.close();
        append(pages + u"footer.html"_s, "<!-- marker of the edit -->\n");
        // Every rebuild the two saves asked for has ended.
        QVERIFY(rebuilt.wait(10000));
        QTest::qWait(Render::TemplateMonitor::settleMilliseconds * 3);
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.site->isRebuilding(), 10000);
        for (const QList<QVariant> &each : std::as_const(rebuilt))
            QVERIFY(!each.at(1).toString().isEmpty());
        const QString reason = Render::BuildProblems::shared().reason(fixture.site->id());
        QVERIFY2(reason.contains(page), qPrintable(reason));
        const QHash<QString, QByteArray> after = contents(fixture.publicPath());
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QVERIFY2(built.value(it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(after.keys().size(), built.keys().size());

        rebuilt.clear();
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(good);
        broken.close();
        QTRY_VERIFY_WITH_TIMEOUT(!rebuilt.isEmpty() && rebuilt.last().at(1).toString().isEmpty(), 10000);
        QVERIFY(Render::BuildProblems::shared().reason(fixture.site->id()).isEmpty());
        const QHash<QString, QByteArray> mended = contents(fixture.publicPath());
        QVERIFY(mended.value(u"index.html"_s).contains("<!-- marker of the edit -->"));
        int marked = 0;
        for (auto it = mended.cbegin(); it != mended.cend(); ++it)
            marked += it.key().endsWith(u"/index.html"_s) && it.value().contains("<!-- marker of the edit -->");
        QCOMPARE(marked, 2); // both posts
    }
};

QTEST_GUILESS_MAIN(TestTemplateSiteRefresh)
#include "tst_templatesiterefresh.moc"
