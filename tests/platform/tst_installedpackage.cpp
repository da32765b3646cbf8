#include <platform/installedpackage.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::InstalledPackage;

// A dpkg database of three packages under a root of the test's own: "lib" there is a link to
// "usr/lib", as on a merged /usr.
class TestInstalledPackage final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    QString path(const QString &relative) const { return m_root.filePath(relative); }

    void write(const QString &relative, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        const QByteArray root = QFile::encodeName(m_root.path());
        write(u"usr/lib/vorlet/vorlet"_s, "program");
        write(u"usr/lib/other/vorlet"_s, "same name, other package");
        write(u"usr/bin/tool"_s, "tool");
        write(u"usr/bin/leftover"_s, "from a removed package");
        QVERIFY(QFile::link(path(u"usr/lib"_s), path(u"lib"_s)));
        write(u"dpkg/info/coreutils.list"_s, "/.\n" + root + "/usr\n" + root + "/usr/bin\n" + root + "/usr/bin/tool\n");
        // Named through the link, in a list of the multi-arch form, without a last line break.
        write(u"dpkg/info/vorlet:amd64.list"_s, root + "/lib/vorlet\n" + root + "/lib/vorlet/vorlet");
        write(u"dpkg/info/other.list"_s, root + "/usr/lib/other/vorlet\n");
        write(u"dpkg/info/gone.list"_s, root + "/usr/bin/leftover\n");
        write(u"dpkg/status"_s, "Package: coreutils\nStatus: install ok installed\nVersion: 9.1-1\n\n"
                                "Package: vorlet-extra\nStatus: install ok installed\nVersion: 7\n\n"
                                "Package: vorlet\nStatus: install ok installed\nArchitecture: amd64\n"
                                "Version: 0.1.0\nDescription: a site\n more text\n\n"
                                "Package: gone\nStatus: deinstall ok config-files\nVersion: 1.0\n");
    }

    void owner_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");    // empty: no package owns it
        QTest::addColumn<QString>("version");
        QTest::newRow("named-through-a-link") << u"usr/lib/vorlet/vorlet"_s << u"vorlet"_s << u"0.1.0"_s;
        QTest::newRow("through-a-link-asked") << u"lib/vorlet/vorlet"_s << u"vorlet"_s << u"0.1.0"_s;
        QTest::newRow("plain-list") << u"usr/bin/tool"_s << u"coreutils"_s << u"9.1-1"_s;
        // Listed, but not installed: no status entry, or only configuration files kept.
        QTest::newRow("same-name-not-installed") << u"usr/lib/other/vorlet"_s << QString() << QString();
        QTest::newRow("removed-package") << u"usr/bin/leftover"_s << QString() << QString();
        QTest::newRow("build-tree") << u"build/bin/vorlet"_s << QString() << QString();
        QTest::newRow("folder-of-a-package") << u"usr/bin"_s << u"coreutils"_s << u"9.1-1"_s;
    }

    void owner()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(QString, version);
        const auto found = InstalledPackage::owning(path(file), {u"vorlet"_s}, path(u"dpkg"_s));
        if (name.isEmpty()) {
            QVERIFY(!found);
            QVERIFY2(found.error().message.contains(u"not installed from a package"_s), qPrintable(found.error().message));
            return;
        }
        QVERIFY2(found, qPrintable(found ? QString() : found.error().detail));
        QCOMPARE(found->name, name);
        QCOMPARE(found->version, version);
    }

    void noDatabase()
    {
        const auto found = InstalledPackage::owning(path(u"usr/bin/tool"_s), {}, path(u"nothing"_s));
        QVERIFY(!found);
        QCOMPARE(found.error().code, Vorlet::ErrorCode::NotFound);
    }
};

QTEST_GUILESS_MAIN(TestInstalledPackage)
#include "tst_installedpackage.moc"
