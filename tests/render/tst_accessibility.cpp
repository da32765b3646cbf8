#include "fixturesite.h"

#include <sitebuild/siterebuild.h>
#include <rendermedia/stdoutcapture.h>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

// The fixture site, with a post whose title, tag and linked file name are single words far wider
// than a phone, built through each built-in template as the application builds it, then opened
// in headless Chromium as a reader would: axe-core finds no serious or critical fault in the
// light or the dark scheme, on every kind of page, with the template's own highlight colour and
// with colours a user may pick that read badly as they are; every page has one level-one
// heading and no article without a heading; and no page is wider than a 360 px screen.
class TestAccessibility : public QObject
{
    Q_OBJECT

private:
    QString m_chromium;
    QString m_unshare;
    QString m_node;
    QString m_axe;

    static const inline QString longWord =
        u"Supercalifragilisticexpialidociousandpneumonoultramicroscopicsilicovolcanoconiosis"
        "antidisestablishmentarianism"_s;
    static const inline QString longTag = u"floccinaucinihilipilificationofeverythingunderthesun"_s;
    static const inline QString longFile =
        u"fieldrecordingofthewholedawnchorusatthelowermeadowuneditedandcompletewithalltakes.pdf"_s;

    static QList<Fixture::Article> extraPosts()
    {
        const QString content = u"A post named with one very long word, and a file to go with it: ["_s + longFile + u"]("_s
                                + longFile + u").\n\n| Species | Heard at |\n|:--|--:|\n| Chiffchaff | 05:12 |\n\n"
                                  "```\nchorus --from 04:50 --to 06:30 --site lower-meadow --keep-every-single-take --into=recordingsofthewholechorus\n```\n"_s;
        return {Fixture::post("c0ffee00-1234-4abc-8def-000000000001", longWord, content, Fixture::at(3, 18),
                              {longTag, u"birds"_s}),
                Fixture::post("c0ffee00-1234-4abc-8def-000000000002", u"Only Words, No Picture"_s,
                              u"Only words here: `inline code`, a [link](https://example.org/a) and **bold** text.\n\n"
                              "```\nno picture at all\n```\n"_s,
                              Fixture::at(3, 16), {u"walking"_s})};
    }

    static void copyTree(const QString &from, const QString &to)
    {
        QDir(to).removeRecursively();
        QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString target = to + u'/' + QDir(from).relativeFilePath(file);
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(file, target);
        }
    }

    static QString folderOf(const char *id) { return QUuid(QString::fromLatin1(id)).toString(QUuid::WithoutBraces).toUpper(); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_chromium = QStandardPaths::findExecutable(u"chromium"_s);
        QVERIFY2(!m_chromium.isEmpty(), "chromium (Debian package chromium) opens the pages");
        m_unshare = QStandardPaths::findExecutable(u"unshare"_s);
        QVERIFY2(!m_unshare.isEmpty(), "unshare (Debian package util-linux) gives the browser a network of its own");
        m_node = QStandardPaths::findExecutable(u"node"_s);
        if (m_node.isEmpty())
            QSKIP("node is not installed");
        m_axe = qEnvironmentVariable("VORLET_NPM_PEERS") + u"/node_modules/axe-core/axe.min.js"_s;
        if (!QFileInfo::exists(m_axe))
            QSKIP("axe-core is not installed (no registry); run scripts/test.sh with network");
    }

    void pagesReadOnEveryScreen_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("highlight"); // empty: the template's own
        for (const QString &name : {u"Plain"_s, u"Tindrel"_s}) {
            QTest::addRow("%s-own-colour", qPrintable(name)) << name << QString();
            // Pale yellow fails on a light page, navy on a dark one and on Tindrel's masthead.
            QTest::addRow("%s-yellow", qPrintable(name)) << name << u"#ffd60a"_s;
            QTest::addRow("%s-navy", qPrintable(name)) << name << u"#1f3a93"_s;
        }
    }

    void pagesReadOnEveryScreen()
    {
        QFETCH(QString, templateName);
        QFETCH(QString, highlight);
        Fixture::FieldNotes site(templateName, extraPosts());
        if (!highlight.isEmpty())
            QVERIFY(site.site().updateTemplateSettings({{u"highlightColor"_s, highlight}}));
        StdoutCapture quiet;
        const auto built = QCoro::waitFor(Vorlet::Render::SiteRebuild::rebuild(site.site(), site.base().hooks()));
        quiet.restore();
        QVERIFY2(built, qPrintable(built ? QString() : built.error().message + u' ' + built.error().detail));
        QCOMPARE(built->failed, 0);
        // With VORLET_RENDER_OUTPUT set, the site in the template's own colours is kept there
        // (tests/render/screenshots.sh photographs it).
        if (const QString keep = qEnvironmentVariable("VORLET_RENDER_OUTPUT"); !keep.isEmpty() && highlight.isEmpty())
            copyTree(site.site().publicBasePath(), keep + u'/' + templateName);

        // One page of every kind: the index and a later index page, tag pages, the tags page,
        // the archive, a post with a picture, a table and code, the long-named post, a
        // text-only post and a page of the navigation.
        const QDir folder(site.site().publicBasePath());
        const QStringList pages{u"index.html"_s,
                                u"page2.html"_s,
                                longTag + u".html"_s,
                                u"birds.html"_s,
                                u"tags.html"_s,
                                u"archive.html"_s,
                                u"ridge/index.html"_s,
                                folderOf("c0ffee00-1234-4abc-8def-000000000001") + u"/index.html"_s,
                                folderOf("c0ffee00-1234-4abc-8def-000000000002") + u"/index.html"_s,
                                u"about/index.html"_s};
        QJsonArray urls;
        for (const QString &page : pages) {
            QVERIFY2(folder.exists(page), qPrintable(page));
            urls.append(QUrl::fromLocalFile(folder.filePath(page)).toString());
        }
        QJsonArray views;
        for (const int width : {1280, 360})
            for (const char *scheme : {"light", "dark"})
                views.append(QJsonObject{{u"width"_s, width}, {u"height"_s, width == 360 ? 780 : 900},
                                         {u"scheme"_s, QString::fromLatin1(scheme)}});
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QFile jobFile(work.filePath(u"job.json"_s));
        QVERIFY(jobFile.open(QIODevice::WriteOnly));
        jobFile.write(QJsonDocument(QJsonObject{{u"views"_s, views}, {u"pages"_s, urls}}).toJson());
        jobFile.close();

        // The browser in a network namespace of its own: its background services, which call
        // servers of their maker, reach nothing there, so every address may be tried.
        QStringList command{u"--net"_s};
        if (geteuid() != 0)
            command.append(u"--map-root-user"_s);
        command += {m_node, QStringLiteral(VORLET_TEST_DATA "/../pagecheck/pagecheck.mjs"), m_chromium, m_axe,
                    work.filePath(u"profile"_s), jobFile.fileName()};
        QProcess check;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VORLET_DIAL_ALLOW"_s, u"0.0.0.0/0,::/0"_s);
        check.setProcessEnvironment(environment);
        check.start(m_unshare, command);
        QVERIFY2(check.waitForStarted(), qPrintable(check.errorString()));
        // Forty pages, each measured and checked once per view; Chromium starts once.
        QVERIFY2(check.waitForFinished(480'000), "the page check did not finish");
        QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0,
                 check.readAllStandardError().right(4000).constData());

        QStringList faults;
        int seen = 0;
        for (const QByteArray &line : check.readAllStandardOutput().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            ++seen;
            const QJsonObject result = QJsonDocument::fromJson(line).object();
            const QString where = folder.relativeFilePath(QUrl(result[u"page"_s].toString()).toLocalFile()) + u" at "_s
                                  + QString::number(result[u"width"_s].toInt()) + u" px, "_s
                                  + result[u"scheme"_s].toString() + u": "_s;
            for (const QJsonValue &violation : result[u"violations"_s].toArray()) {
                const QString impact = violation[u"impact"_s].toString();
                if (impact != u"serious"_s && impact != u"critical"_s)
                    continue;
                const QJsonObject node = violation[u"nodes"_s].toArray().first().toObject();
                faults.append(where + violation[u"id"_s].toString() + u" ("_s + impact + u"): "_s
                              + node[u"target"_s].toString() + u" "_s + node[u"summary"_s].toString());
            }
            if (result[u"headingOnes"_s].toInt() != 1)
                faults.append(where + QString::number(result[u"headingOnes"_s].toInt()) + u" level-one headings"_s);
            if (const int bare = result[u"articlesWithoutHeading"_s].toInt())
                faults.append(where + QString::number(bare) + u" articles without a heading"_s);
            if (result[u"scrollWidth"_s].toInt() > result[u"viewportWidth"_s].toInt())
                faults.append(where + u"page is "_s + QString::number(result[u"scrollWidth"_s].toInt())
                              + u" px wide, reached by "_s + result[u"widest"_s].toString());
        }
        QCOMPARE(seen, int(pages.size() * views.size()));
        for (const QString &fault : std::as_const(faults))
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + u" faults, each above"_s));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
