/*
 * Reads the desktop entries and the MIME type file straight from the source tree, without starting
 * the application. One test runs per entry and looks at its text before handing it to
 * desktop-file-validate. The other parses the XML into a map from type to pattern and holds it
 * against the MimeType line of the vorlet entry, so a type added to one file has to be added to
 * the other.
 */
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

// The launcher entry and the MIME types: valid for the desktop, and naming the same three types
// with the endings the program reads.
class TestDesktopEntry final : public QObject
{
    Q_OBJECT

private:
    static QString desktopFolder() { return QStringLiteral(VORLET_SOURCE_DIR "/src/app/desktop"); }

private Q_SLOTS:
    // One entry per edition, each starting the program under its edition's name.
    void entryIsValid_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("program");
        QTest::newRow("tindrel") << u"net.vorlet.Tindrel.desktop"_s << u"Tindrel"_s;
        QTest::newRow("vorlet") << u"net.vorlet.Vorlet.desktop"_s << u"vorlet"_s;
    }

    void entryIsValid()
    {
        QFETCH(QString, entry);
        QFETCH(QString, program);
        QFile file(desktopFolder() + u'/' + entry);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QByteArray text = file.readAll();
        // The newlines on both sides make this a match of the whole line: "Exec=vorlet --new %U"
        // would fail.
        const QByteArray exec = "\nExec=" + program.toUtf8() + " %U\n"; // files and links, one or more
        const QByteArray name = "\nName=" + QByteArray(program == u"vorlet"_s ? "Vorlet" : "Tindrel") + '\n';
        QVERIFY(text.contains(exec));
        QVERIFY(text.contains(name));
        const QString validate = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
        // The skip comes after the text checks, so those still count on a machine without the
        // validator.
        if (validate.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(validate, {desktopFolder() + u'/' + entry});
        QVERIFY(process.waitForFinished(10000));
        const QByteArray output = process.readAll();
        // With the channels merged, a warning or hint printed alongside exit code 0 fails the test
        // too.
        QVERIFY2(process.exitCode() == 0 && output.isEmpty(), output.constData());
    }

    void entryAndTypesAgree()
    {
        QMap<QString, QString> globs; // type -> pattern
        QFile xml(desktopFolder() + u"/net.vorlet.Vorlet.xml"_s);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&xml);
        QString type;
        while (!reader.atEnd()) {
            reader.readNext();
            // The type is kept until the next mime-type element, so a glob nested in it is filed
            // under it.
            if (reader.isStartElement() && reader.name() == u"mime-type"_s)
                type = reader.attributes().value(u"type"_s).toString();
            if (reader.isStartElement() && reader.name() == u"glob"_s) {
                QCOMPARE(reader.attributes().value(u"case-sensitive"_s).toString(), u"true"_s);
                // One pattern per type: a second glob would replace the first, and the set
                // compared below would lack it.
                globs.insert(type, reader.attributes().value(u"pattern"_s).toString());
            }
        }
        // A parse error also ends the loop, so malformed XML shows up here.
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(QSet<QString>(globs.cbegin(), globs.cend()),
                 (QSet<QString>{u"*.vorlet"_s, u"*.site"_s, u"*.post"_s}));

        QFile desktop(desktopFolder() + u"/net.vorlet.Vorlet.desktop"_s);
        QVERIFY(desktop.open(QIODevice::ReadOnly | QIODevice::Text));
        QMap<QString, QString> entry;
        for (const QByteArray &line : desktop.readAll().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            // Group headers and blank lines have no key before an equals sign and are passed over.
            if (equals > 0)
                entry.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        // The list may end in a semicolon, which would otherwise leave an empty last entry.
        QStringList listed = entry.value(u"MimeType"_s).split(u';', Qt::SkipEmptyParts);
        listed.sort();
        // The site links Share hands out open the application too.
        QVERIFY(listed.removeOne(u"x-scheme-handler/vorlet"_s));
        QStringList types = globs.keys();
        types.sort();
        QCOMPARE(listed, types);
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
