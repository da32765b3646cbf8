#include "modeltestsupport.h"

#include <model/jsoncoder.h>
#include <model/myvorletrecord.h>
#include <platform/keychainhelper.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;
using Vorlet::KeychainHelper;
using Vorlet::Result;
using Vorlet::VorletError;

// A secret store that cannot be reached (no session bus): every save and deletion reports its
// failure, and moving a credential out of an earlier version's record loses nothing.
class TestCredentialMove final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Before the first secret-store call of this process, so its connection can't be made.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorlet-test-bus");
        ModelTestSupport::setUpTestCase();
    }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void savesAndDeletionsReportTheRefusal()
    {
        KeychainHelper &keychain = KeychainHelper::shared();
        const Result<> saved = keychain.saveString(u"secret"_s, u"tst-refused"_s);
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, VorletError::KeyManagerSavingKeyError);
        QVERIFY(!saved.error().detail.contains(u"secret\""_s));
        const Result<> removed = keychain.remove(u"tst-refused"_s);
        QVERIFY(!removed);
        QCOMPARE(removed.error().kind, VorletError::KeyManagerDeletingKeyError);
        const Result<> savedAsync = QCoro::waitFor(keychain.saveDataAsync("secret"_ba, u"tst-refused"_s));
        QCOMPARE(savedAsync.error().kind, VorletError::KeyManagerSavingKeyError);
        const Result<> removedAsync = QCoro::waitFor(keychain.removeAsync(u"tst-refused"_s));
        QCOMPARE(removedAsync.error().kind, VorletError::KeyManagerDeletingKeyError);
    }

    void legacyCredentialStaysInTheFileUntilStored()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"vorlet.json"_s);
        MyVorletRecord site = ModelTestSupport::sampleSiteRecord();
        QJsonObject legacy = toJson(site);
        legacy.insert(u"filebaseAPIToken"_s, u"fb-token"_s);
        QVERIFY(JSONCoder::writeObjectFile(path, legacy));

        site = *loadMyVorletRecord(path);
        QCOMPARE(site.filebaseAPIToken, u"fb-token"_s);
        site.name = u"Renamed"_s;
        site.plausibleAPIKey = u"new-key"_s; // never in the file: not written there either
        // The three absent-or-refused deletions are logged; the save goes on.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"An emptied credential stays in the secret store"_s));
        const Result<> saved = saveMyVorletRecordWithCredentials(site, path);
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, VorletError::KeyManagerSavingKeyError);

        const Result<QJsonObject> written = JSONCoder::readObjectFile(path);
        QVERIFY(written);
        QCOMPARE(written->value(u"name"_s).toString(), u"Renamed"_s);
        QCOMPARE(written->value(u"filebaseAPIToken"_s).toString(), u"fb-token"_s);
        QVERIFY(!written->contains(u"plausibleAPIKey"_s));
    }
};

QTEST_GUILESS_MAIN(TestCredentialMove)
#include "tst_credentialmove.moc"
