#include "fixturesite.h"

#include <sitebuild/siterebuild.h>
#include <render/template.h>
#include <rendermedia/stdoutcapture.h>

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Render::Template;

// The fixture site built through both built-in templates as the application builds it (the
// site rebuild): every page is valid HTML and every picture a page shows is a file of the
// public folder, so the site looks right offline, from the local folder and through any
// gateway. With VORLET_RENDER_OUTPUT set, the public folders are kept there to be looked at.
class TestBuiltInPages : public QObject
{
    Q_OBJECT

private:
    static QString tidyErrors(const QString &file)
    {
        QProcess tidy;
        tidy.start(u"tidy"_s, {u"-errors"_s, u"-quiet"_s, file});
        if (!tidy.waitForFinished(20'000))
            return u"tidy did not finish"_s;
        // Exit status 2 means errors; 1 means warnings only, which -errors does not print.
        if (tidy.exitCode() < 2)
            return QString();
        return QString::fromUtf8(tidy.readAllStandardError());
    }

    static QString readText(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Every <img> source of a page, as written.
    static QStringList imageSources(const QString &html)
    {
        static const QRegularExpression img(u"<img\\b[^>]*\\bsrc=\"([^\"]*)\""_s);
        QStringList sources;
        for (auto it = img.globalMatch(html); it.hasNext();)
            sources.append(it.next().captured(1));
        return sources;
    }

    // A relative source as the browser resolves it from the page's folder, in the public folder.
    static QString resolved(const QString &page, const QString &source)
    {
        const QUrl url = QUrl::fromLocalFile(page).resolved(QUrl(source));
        return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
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

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(!QStandardPaths::findExecutable(u"tidy"_s).isEmpty(), "tidy (Debian package tidy) checks the pages");
    }

    void siteRendersWithItsPictures_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("heroClass"); // what marks a picture of an index card
        QTest::newRow("Plain") << u"Plain"_s << u"entry-image"_s;
        QTest::newRow("Tindrel") << u"Tindrel"_s << u"card-image"_s;
    }

    void siteRendersWithItsPictures()
    {
        QFETCH(QString, templateName);
        QFETCH(QString, heroClass);
        Fixture::FieldNotes site(templateName);
        StdoutCapture quiet;
        const auto built = QCoro::waitFor(Vorlet::Render::SiteRebuild::rebuild(site.site(), site.base().hooks()));
        quiet.restore();
        QVERIFY2(built, qPrintable(built ? QString() : built.error().message + u' ' + built.error().detail));
        QCOMPARE(built->failed, 0);
        const QString folder = site.site().publicBasePath();

        // The hero pictures the build chose: landscape, portrait, the PDF's preview, the badge.
        const QMap<int, QString> heroes{{0, u"ridge.jpg"_s}, {4, u"heron.jpg"_s}, {5, u"_preview.png"_s}, {6, u"badge.png"_s}};
        for (auto it = heroes.cbegin(); it != heroes.cend(); ++it)
            QCOMPARE(site.model(it.key())->fields().heroImage, std::optional<QString>(it.value()));

        int pages = 0;
        int heroImages = 0;
        QDirIterator files(folder, {u"*.html"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString page = files.next();
            ++pages;
            const QString errors = tidyErrors(page);
            QVERIFY2(errors.isEmpty(), qPrintable(page + u"\n"_s + errors));
            const QString html = readText(page);
            for (const QString &source : imageSources(html)) {
                const QString file = resolved(page, source);
                QVERIFY2(!file.isEmpty() && file.startsWith(folder + u'/') && QFileInfo(file).isFile(),
                         qPrintable(QDir(folder).relativeFilePath(page) + u": "_s + source));
            }
            heroImages += int(html.count(heroClass)) + int(html.count(u"<figure class=\"hero"_s));
        }
        QVERIFY(pages > 30);
        // Each pictured post shows its picture on its page (and its slug page), and on its
        // index card, page card and tag page cards.
        QVERIFY2(heroImages >= 4 * 4, qPrintable(QString::number(heroImages)));
        const QString index = readText(folder + u"/index.html"_s);
        for (auto it = heroes.cbegin(); it != heroes.cend(); ++it) {
            const QString path = site.model(it.key())->idString() + u'/' + it.value();
            QVERIFY2(index.contains(u"src=\"./"_s + path + u'"'), qPrintable(path));
            const QString article = readText(folder + u'/' + site.model(it.key())->idString() + u"/index.html"_s);
            QVERIFY2(article.contains(u"src=\"../"_s + path + u'"'), qPrintable(path));
        }

        // A post's structured data: JSON whose dates are ISO 8601, as schema.org reads them.
        const QString ridge = readText(folder + u'/' + site.model(0)->idString() + u"/index.html"_s);
        static const QRegularExpression linkedData(u"<script type=\"application/ld\\+json\">(.*?)</script>"_s,
                                                   QRegularExpression::DotMatchesEverythingOption);
        if (const QRegularExpressionMatch data = linkedData.match(ridge); data.hasMatch()) {
            const QJsonObject posting = QJsonDocument::fromJson(data.captured(1).toUtf8()).object();
            QVERIFY2(!posting.isEmpty(), qPrintable(data.captured(1)));
            const QDateTime created = QDateTime::fromString(posting.value(u"dateCreated"_s).toString(), Qt::ISODate);
            QCOMPARE(created, Fixture::at(3, 14));
        } else {
            QCOMPARE(templateName, u"Plain"_s); // Plain writes none
        }

        const QByteArray keep = qgetenv("VORLET_RENDER_OUTPUT");
        if (!keep.isEmpty())
            copyTree(folder, QString::fromLocal8Bit(keep) + u'/' + templateName);
    }

    // A post whose text shows its hero picture shows it once: no hero figure above the same
    // picture; a post whose text does not show it keeps the figure.
    void heroPictureShowsOnce_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::newRow("Plain") << u"Plain"_s;
        QTest::newRow("Tindrel") << u"Tindrel"_s;
    }
    void heroPictureShowsOnce()
    {
        QFETCH(QString, templateName);
        Fixture::FieldNotes site(templateName);
        // The heron post's text starts with its picture, as the composer writes a post.
        site.model(4)->updateArticle([](Vorlet::Model::ArticleFields &fields) {
            fields.content = u"<img width=\"64\" alt=\"heron\" src=\"heron.jpg\">\n\n\n"_s + fields.content;
        });
        StdoutCapture quiet;
        const auto built = QCoro::waitFor(Vorlet::Render::SiteRebuild::rebuild(site.site(), site.base().hooks()));
        quiet.restore();
        QVERIFY(built);
        const QString folder = site.site().publicBasePath();
        const auto shown = [&](int index, const QString &picture) {
            const QString page = folder + u'/' + site.model(index)->idString() + u"/index.html"_s;
            int count = 0;
            for (const QString &source : imageSources(readText(page)))
                count += QFileInfo(resolved(page, source)).fileName() == picture ? 1 : 0;
            return count;
        };
        QCOMPARE(shown(4, u"heron.jpg"_s), 1);
        QCOMPARE(shown(0, u"ridge.jpg"_s), 1);
        const QString ridge = readText(folder + u'/' + site.model(0)->idString() + u"/index.html"_s);
        QVERIFY(ridge.contains(u"<figure class=\"hero"_s));
    }

    void previewsValidate_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::newRow("Plain") << u"Plain"_s;
        QTest::newRow("Tindrel") << u"Tindrel"_s;
    }

    void previewsValidate()
    {
        QFETCH(QString, templateName);
        Fixture::FieldNotes site(templateName);
        const auto loaded = site.base().templates->templateNamed(templateName);
        QVERIFY(loaded);
        for (const int kind : {0, 1}) {
            const std::optional<QString> preview = loaded->renderPreview(kind);
            QVERIFY(preview);
            const QString errors = tidyErrors(*preview);
            QVERIFY2(errors.isEmpty(), qPrintable(*preview + u"\n"_s + errors));
        }
    }
};

QTEST_MAIN(TestBuiltInPages)
#include "tst_builtinpages.moc"
