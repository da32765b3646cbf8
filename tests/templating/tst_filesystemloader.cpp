/*
 * Checks how a file system loader turns template names into file contents and which names it
 * refuses. A temporary folder, filled once before the tests, holds the template root with a secret
 * file beside it, so a name that escaped the root would find a real file and its refusal cannot be
 * mistaken for a plain miss. Single names go straight to the loader from a table, while include,
 * extends and caching run through an environment that holds the loader.
 */
#include <templating/environment.h>
#include <templating/filesystemloader.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorlet::Templating;

static void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // WriteOnly truncates an existing file, so cachePerEnvironment can replace the content of a
    // template by writing it again.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class TestFileSystemLoader final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs before every test function and data row, because the setting lasts only for the current
    // one; the pattern matches any warning text.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void names_data();
    void names();
    void includeAndExtendFiles();
    void refusedNameInInclude();
    void cachePerEnvironment();
    void missingRoot();

private:
    // Removes itself and its content when the test object is destroyed, so everything the tests
    // create stays below it.
    QTemporaryDir m_dir;
    QString m_root; // <folder>/templates
};

void TestFileSystemLoader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = m_dir.filePath(u"templates"_s);
    writeFile(m_root + u"/page.html"_s, "page é");
    writeFile(m_root + u"/partials/nav.html"_s, "nav");
    writeFile(m_root + u"/base.html"_s, "<{% block main %}base{% endblock %}>");
    writeFile(m_root + u"/child.html"_s,
              "{% extends \"base.html\" %}{% block main %}{% include \"partials/nav.html\" %}"
              "{% endblock %}");
    writeFile(m_root + u"/evil.html"_s, "a\n{% include \"../secret.html\" %}");
    writeFile(m_dir.filePath(u"secret.html"_s), "secret");
    QVERIFY(QFile::link(m_dir.filePath(u"secret.html"_s), m_root + u"/link-out.html"_s));
    QVERIFY(QFile::link(m_dir.path(), m_root + u"/folder-out"_s));
    QVERIFY(QFile::link(m_root + u"/page.html"_s, m_root + u"/link-in.html"_s));
    // Opening a pipe for reading waits for a writer: the loader must refuse it, not hang.
    QCOMPARE(::mkfifo(QFile::encodeName(m_root + u"/pipe.html"_s).constData(), 0600), 0);
}

void TestFileSystemLoader::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // empty: refused

    QTest::newRow("file") << u"page.html"_s << u"page é"_s;
    QTest::newRow("subfolder") << u"partials/nav.html"_s << u"nav"_s;
    QTest::newRow("dot-part") << u"./partials/nav.html"_s << u"nav"_s;
    QTest::newRow("symlink-inside") << u"link-in.html"_s << u"page é"_s;
    QTest::newRow("missing") << u"nope.html"_s << QString();
    QTest::newRow("folder") << u"partials"_s << QString();
    QTest::newRow("pipe") << u"pipe.html"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("parent") << u"../secret.html"_s << QString();
    QTest::newRow("parent-in-the-middle") << u"partials/../../secret.html"_s << QString();
    // Resolves to page.html inside the root and is still refused: a ".." part is enough, wherever
    // the path ends up.
    QTest::newRow("parent-staying-inside") << u"partials/../page.html"_s << QString();
    QTest::newRow("absolute") << m_dir.filePath(u"secret.html"_s) << QString();
    QTest::newRow("absolute-inside") << m_root + u"/page.html"_s << QString();
    // The name itself is harmless here; only the target of the link lies outside, unlike
    // link-in.html, which is served.
    QTest::newRow("symlink-out") << u"link-out.html"_s << QString();
    QTest::newRow("through-folder-symlink-out") << u"folder-out/secret.html"_s << QString();
}

void TestFileSystemLoader::names()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const FileSystemLoader loader(m_root);
    const TemplateResult<QString> source = loader.source(name);
    if (expected.isEmpty()) {
        QVERIFY(!source);
        QCOMPARE(source.error().kind, TemplateError::Kind::TemplateNotFound);
        // Holds for the empty name too, since every string contains the empty one.
        QVERIFY(source.error().message.contains(name));
    } else {
        // The description may be evaluated even when the check passes, so error() is only read if
        // there is one.
        QVERIFY2(source, qPrintable(source ? QString() : source.error().toString()));
        QCOMPARE(*source, expected);
    }
}

void TestFileSystemLoader::includeAndExtendFiles()
{
    const Environment environment(FilterRegistry::builtIns(),
                                  std::make_shared<FileSystemLoader>(m_root));
    const TemplateResult<QString> output = environment.render(u"child.html"_s, {});
    QVERIFY2(output, qPrintable(output ? QString() : output.error().toString()));
    // The angle brackets come from base.html, and the block of child.html replaces "base" with the
    // included "nav".
    QCOMPARE(*output, u"<nav>"_s);
}

void TestFileSystemLoader::refusedNameInInclude()
{
    const Environment environment(FilterRegistry::builtIns(),
                                  std::make_shared<FileSystemLoader>(m_root));
    const TemplateResult<QString> output = environment.render(u"evil.html"_s, {});
    QVERIFY(!output);
    QCOMPARE(output.error().kind, TemplateError::Kind::TemplateNotFound);
    QCOMPARE(output.error().templateName, u"evil.html"_s);
    QCOMPARE(output.error().line, 2);
}

void TestFileSystemLoader::cachePerEnvironment()
{
    const QString path = m_root + u"/changing.html"_s;
    writeFile(path, "first");
    const auto loader = std::make_shared<FileSystemLoader>(m_root);
    const Environment environment(FilterRegistry::builtIns(), loader);
    QCOMPARE(environment.render(u"changing.html"_s, {}).value_or(QString()), u"first"_s);
    writeFile(path, "second");
    QCOMPARE(environment.render(u"changing.html"_s, {}).value_or(QString()), u"first"_s);
    // Both environments share one loader, so getting "second" here shows that the cached template
    // belongs to the environment and not to the loader.
    const Environment fresh(FilterRegistry::builtIns(), loader);
    QCOMPARE(fresh.render(u"changing.html"_s, {}).value_or(QString()), u"second"_s);
}

void TestFileSystemLoader::missingRoot()
{
    // Creating a loader for a folder that does not exist is allowed; the failure appears when a
    // name is looked up.
    const FileSystemLoader loader(m_dir.filePath(u"no-such-folder"_s));
    QCOMPARE(loader.source(u"page.html"_s).error().kind, TemplateError::Kind::TemplateNotFound);
}

QTEST_GUILESS_MAIN(TestFileSystemLoader)
#include "tst_filesystemloader.moc"
