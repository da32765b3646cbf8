#include <platform/jsonsettings.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestJsonSettings final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Vorlet::installSettingsFormat();
    }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void valuesKeepTheirTypes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("string") << QVariant(u"/home/a/Library"_s);
        QTest::newRow("bool") << QVariant(false);
        QTest::newRow("integer") << QVariant(qint64(5982));
        QTest::newRow("double") << QVariant(0.25);
        QTest::newRow("list") << QVariant(QVariantList{u"a"_s, qint64(2)});
        QTest::newRow("map") << QVariant(QVariantMap{{u"k"_s, true}});
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff bookmark", 11));
    }

    void valuesKeepTheirTypes()
    {
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"settings.json"_s);
        {
            QSettings settings(path, Vorlet::jsonSettingsFormat());
            settings.setValue(u"VorletSettingsSomeKey"_s, value);
        }
        QSettings settings(path, Vorlet::jsonSettingsFormat());
        const QVariant read = settings.value(u"VorletSettingsSomeKey"_s);
        QCOMPARE(read.typeId(), value.typeId() == QMetaType::QStringList ? QMetaType::QVariantList : value.typeId());
        QCOMPARE(read, value);
    }

    void brokenFileIsReportedAndNotOverwrittenByReading()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"settings.json"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"not a JSON object"_s));
        QSettings settings(path, Vorlet::jsonSettingsFormat());
        QCOMPARE(settings.status(), QSettings::FormatError);
        QVERIFY(!settings.contains(u"x"_s));
    }
};

QTEST_GUILESS_MAIN(TestJsonSettings)
#include "tst_jsonsettings.moc"
