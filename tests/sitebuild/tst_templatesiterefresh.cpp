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
};

QTEST_GUILESS_MAIN(TestTemplateSiteRefresh)
#include "tst_templatesiterefresh.moc"
