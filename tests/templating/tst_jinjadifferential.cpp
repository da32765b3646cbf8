#include <templating/environment.h>
#include <templating/filesystemloader.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Templating;

// Renders every template of the corpus (files starting with "_" are only included or
// extended) with this engine and with Jinja2, and compares the outputs byte for byte. The
// context comes from JSON, whose objects are read with sorted keys: its maps are written in key
// order so that both engines walk them alike.
class TestJinjaDifferential final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameOutput_data();
    void sameOutput();

private:
    QString m_corpus = QStringLiteral(VORLET_TEST_DATA "/corpus");
    QStringList m_names;
    QJsonObject m_jinja; // name -> {"output": ...} or {"error": ...}
};

void TestJinjaDifferential::initTestCase()
{
    m_names = QDir(m_corpus).entryList({u"*.html"_s}, QDir::Files, QDir::Name);
    m_names.erase(std::remove_if(m_names.begin(), m_names.end(),
                                 [](const QString &n) { return n.startsWith(u'_'); }),
                  m_names.end());
    QVERIFY(m_names.size() >= 10);

    QProcess python;
    python.start(u"python3"_s, QStringList{QStringLiteral(VORLET_TEST_DATA "/jinjarender.py"),
                                           m_corpus, m_corpus + u"/context.json"_s}
                                   + m_names);
    QVERIFY2(python.waitForFinished(60'000), "python3 with Jinja2 did not finish");
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    QJsonParseError error;
    m_jinja = QJsonDocument::fromJson(python.readAllStandardOutput(), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
}

void TestJinjaDifferential::sameOutput_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : std::as_const(m_names))
        QTest::newRow(qPrintable(name)) << name;
}

void TestJinjaDifferential::sameOutput()
{
    QFETCH(QString, name);
    QFile contextFile(m_corpus + u"/context.json"_s);
    QVERIFY(contextFile.open(QIODevice::ReadOnly));
    const Value context = Value::fromJson(QJsonDocument::fromJson(contextFile.readAll()).object());

    const Environment environment(FilterRegistry::builtIns(),
                                  std::make_shared<FileSystemLoader>(m_corpus));
    const TemplateResult<QString> ours = environment.render(name, context.toMap());
    QVERIFY2(ours, qPrintable(ours ? QString() : ours.error().toString()));

    const QJsonObject theirs = m_jinja.value(name).toObject();
    QVERIFY2(theirs.contains(u"output"_s), qPrintable(theirs.value(u"error"_s).toString()));
    QCOMPARE(ours->toUtf8(), theirs.value(u"output"_s).toString().toUtf8());
}

QTEST_GUILESS_MAIN(TestJinjaDifferential)
#include "tst_jinjadifferential.moc"
