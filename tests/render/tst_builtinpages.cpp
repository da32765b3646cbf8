#include "fixturesite.h"

#include <VorletSiteTemplates/vorletsitetemplates.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Render::Template;
using Vorlet::SiteTemplates::VorletSiteTemplates;

// The fixture site through both built-in templates: every page renders and is valid HTML.
// With VORLET_RENDER_OUTPUT set, the pages are kept there (tests/render/screenshots.sh).
class TestBuiltInPages : public QObject
{
    Q_OBJECT

private:
    static std::shared_ptr<const Template> builtIn(const QString &name)
    {
        for (const auto &entry : VorletSiteTemplates::builtInTemplates()) {
            if (entry.name == name)
                return Template::load(*entry.base);
        }
        return nullptr;
    }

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

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(!QStandardPaths::findExecutable(u"tidy"_s).isEmpty(), "tidy (Debian package tidy) checks the pages");
    }

    void pagesRenderAndValidate_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::newRow("Plain") << u"Plain"_s;
        QTest::newRow("Tindrel") << u"Tindrel"_s;
    }

    void pagesRenderAndValidate()
    {
        QFETCH(QString, templateName);
        const auto site = builtIn(templateName);
        QVERIFY(site);
        QTemporaryDir scratch;
        const QByteArray keep = qgetenv("VORLET_RENDER_OUTPUT");
        const QString folder = keep.isEmpty() ? scratch.path() : QString::fromLocal8Bit(keep) + u'/' + templateName;
        const QString failures = Fixture::writeSite(*site, folder);
        QVERIFY2(failures.isEmpty(), qPrintable(failures));

        QDirIterator pages(folder, {u"*.html"_s}, QDir::Files, QDirIterator::Subdirectories);
        int count = 0;
        while (pages.hasNext()) {
            const QString page = pages.next();
            ++count;
            const QString errors = tidyErrors(page);
            QVERIFY2(errors.isEmpty(), qPrintable(page + u"\n"_s + errors));
        }
        QCOMPARE(count, 4 * 2 + 2 + 1 + 2 + 3 + 1 + 1);

        for (const int kind : {0, 1}) {
            const std::optional<QString> preview = site->renderPreview(kind);
            QVERIFY(preview);
            const QString errors = tidyErrors(*preview);
            QVERIFY2(errors.isEmpty(), qPrintable(*preview + u"\n"_s + errors));
        }
    }
};

QTEST_GUILESS_MAIN(TestBuiltInPages)
#include "tst_builtinpages.moc"
