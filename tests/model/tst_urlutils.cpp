#include "modeltestsupport.h"

#include <model/urlutils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

static const QString locationKey = QString::fromLatin1(URLUtils::libraryLocationKey);

class TestURLUtils final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ModelTestSupport::setUpTestCase(); }
    void init()
    {
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        QSettings().remove(locationKey);
    }

    void defaultRoot()
    {
        const QString root = URLUtils::libraryPath();
        QCOMPARE(root, URLUtils::documentsPath() + u"/Vorlet"_s);
        QVERIFY(QDir(root).exists());
        const QString my = MyVorletModel::myRootPath();
        QCOMPARE(MyVorletModel::myRootPath(), my);
        QCOMPARE(my, root + u"/My"_s);
        QVERIFY(QDir(my).exists());
    }

    void chosenLocation()
    {
        QTemporaryDir volume;
        const QString chosen = volume.filePath(u"Library"_s);
        QSettings().setValue(locationKey, chosen);
        // A folder that is away (an unplugged volume): still the library, never the default one
        // in its place, and nothing is made there meanwhile.
        QCOMPARE(URLUtils::libraryPath(), chosen + u"/Vorlet"_s);
        QCOMPARE(QSettings().value(locationKey).toString(), chosen);
        QCOMPARE(URLUtils::unavailableLibraryLocation(), std::optional<QString>(chosen));
        QCOMPARE(MyVorletModel::publicRootPath(), chosen + u"/Vorlet/Public"_s);
        QVERIFY(!QFileInfo::exists(chosen));
        // The folder is back with its library: in force again.
        QVERIFY(QDir().mkpath(chosen + u"/Vorlet"_s));
        QCOMPARE(URLUtils::libraryPath(), chosen + u"/Vorlet"_s);
        QCOMPARE(URLUtils::unavailableLibraryLocation(), std::nullopt);
        QCOMPARE(MyVorletModel::publicRootPath(), chosen + u"/Vorlet/Public"_s);
    }

    // A chosen folder without its library (a volume not mounted yet shows its empty mount
    // point): the choice stays, to be put to the user, and nothing is made there.
    void folderWithoutLibraryKeepsTheChoice()
    {
        QTemporaryDir volume;
        QSettings().setValue(locationKey, volume.path());
        QCOMPARE(URLUtils::libraryPath(), volume.path() + u"/Vorlet"_s);
        QCOMPARE(MyVorletModel::myRootPath(), volume.path() + u"/Vorlet/My"_s);
        QCOMPARE(QSettings().value(locationKey).toString(), volume.path());
        QCOMPARE(URLUtils::unavailableLibraryLocation(), std::optional<QString>(QDir::cleanPath(volume.path())));
        QVERIFY(!QFileInfo::exists(volume.path() + u"/Vorlet"_s));
        QSettings().remove(locationKey);
        QCOMPARE(URLUtils::unavailableLibraryLocation(), std::nullopt); // the default library
    }

    // The library's volume goes away while it is in use: its paths stay where they were, and
    // nothing is made, neither there nor in the default library.
    void libraryGoneWhileInUse()
    {
        QTemporaryDir volume;
        const QString chosen = volume.filePath(u"Disk"_s);
        QVERIFY(QDir().mkpath(chosen + u"/Vorlet/My"_s));
        QSettings().setValue(locationKey, chosen);
        QCOMPARE(MyVorletModel::myRootPath(), chosen + u"/Vorlet/My"_s);
        const QStringList defaultBefore = QDir(URLUtils::defaultLibraryPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY(QDir(chosen).removeRecursively()); // unplugged
        QTRY_COMPARE(URLUtils::unavailableLibraryLocation(), std::optional<QString>(chosen)); // seen within a second
        QTRY_COMPARE(URLUtils::libraryPath(), chosen + u"/Vorlet"_s);
        QTRY_COMPARE(MyVorletModel::publicRootPath(), chosen + u"/Vorlet/Public"_s);
        QCOMPARE(MyVorletModel::myRootPath(), chosen + u"/Vorlet/My"_s);
        QVERIFY(!URLUtils::makeFolder(chosen + u"/Vorlet/Following/site"_s)); // a write on its way
        QVERIFY(!QFileInfo::exists(chosen));
        QCOMPARE(QDir(URLUtils::defaultLibraryPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), defaultBefore);
        QVERIFY(URLUtils::makeFolder(volume.filePath(u"Elsewhere/inner"_s))); // outside the library: made
        QSettings().remove(locationKey);
    }

    void followsTheSettingAtOnce()
    {
        // Each call reads the current value, also after earlier calls on this thread and on
        // another thread, whichever settings object wrote it.
        QCOMPARE(URLUtils::libraryPath(), URLUtils::defaultLibraryPath());
        QTemporaryDir volume;
        QVERIFY(QDir().mkpath(volume.filePath(u"Vorlet"_s)));
        {
            QSettings writer;
            writer.setValue(locationKey, volume.path());
        }
        QCOMPARE(URLUtils::libraryPath(), volume.filePath(u"Vorlet"_s));
        QString onWorker;
        std::unique_ptr<QThread> worker(QThread::create([&] { onWorker = URLUtils::libraryPath(); }));
        worker->start();
        QVERIFY(worker->wait());
        QCOMPARE(onWorker, volume.filePath(u"Vorlet"_s));
        QSettings writer;
        writer.remove(locationKey);
        QCOMPARE(URLUtils::libraryPath(), URLUtils::defaultLibraryPath());
        writer.setValue(locationKey, volume.path());
        QCOMPARE(URLUtils::libraryPath(), volume.filePath(u"Vorlet"_s));
    }

    void standardFolders()
    {
        const QString temporary = URLUtils::temporaryPath();
        QCOMPARE(temporary, URLUtils::cachesPath() + u"/tmp"_s);
        QCOMPARE(QFile::permissions(temporary) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        QVERIFY(QDir(URLUtils::applicationSupportPath()).exists());
    }
};

QTEST_GUILESS_MAIN(TestURLUtils)
#include "tst_urlutils.moc"
