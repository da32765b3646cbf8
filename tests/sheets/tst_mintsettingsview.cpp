// The template-level settings sheet over a real site and template: captions, defaults and
// descriptions from the template, the merge into "templateSettings.json", its public copy and
// the publish; no render.

#include "publish/debuglinecapture.h"
#include "sheetfixture.h"

#include <views/mintsettingsview.h>
#include <views/tabbedsheetframe.h>

#include <model/myvorletmodel.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace Vorlet::Views;

// The Plain template with two of the minting settings declared.
static void installMintTemplate(const QString &library)
{
    SheetFixture::installPlainTemplate(library);
    const QString path = library + u"/Templates/Plain/template.json"_s;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject settings = json.value(u"settings"_s).toObject();
    settings.insert(u"collectionAddress"_s, QJsonObject{{u"name"_s, u"Collection Address"_s}, {u"type"_s, u"string"_s},
                                                        {u"defaultValue"_s, u"0x0000"_s},
                                                        {u"description"_s, u"The contract that mints the posts."_s}});
    settings.insert(u"ethereumMainnetRPC"_s, QJsonObject{{u"name"_s, u"Ethereum"_s}, {u"type"_s, u"string"_s},
                                                         {u"defaultValue"_s, u"https://rpc.example.org"_s},
                                                         {u"description"_s, QString()}});
    json.insert(u"settings"_s, settings);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
}

class TestMintSettingsView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { SheetFixture::startTestCase(); }

    void okMergesCopiesAndPublishes()
    {
        SheetFixture::SheetSite fixture;
        QVERIFY(fixture.site);
        installMintTemplate(fixture.library.root());
        MyVorletModel *site = fixture.site;
        VorletStore &store = *fixture.store;
        QVERIFY(QDir().mkpath(site->publicBasePath()));
        QVERIFY(site->updateTemplateSettings({{u"curatorAddress"_s, u"0xC0"_s}, {u"kept"_s, u"yes"_s}}));
        int published = 0;
        int rendered = 0;
        SiteSheetServices services = SiteSheetServices::defaults();
        services.publishSite = [&published](MyVorletModel *) -> QCoro::Task<Result<>> {
            ++published;
            co_return Result<>{};
        };
        services.renderSite = services.rebuildSite = [&rendered](MyVorletModel *) -> QCoro::Task<Result<>> {
            ++rendered;
            co_return Result<>{};
        };

        MintSettingsView sheet(*site, store, services);
        QVERIFY(sheet.findChild<QLabel *>(u"publishedNote"_s));
        QCOMPARE(sheet.field(u"collectionAddress"_s)->text(), u"0x0000"_s); // the template's default
        QCOMPARE(sheet.field(u"curatorAddress"_s)->text(), u"0xC0"_s);      // stored
        QCOMPARE(sheet.field(u"baseSepoliaRPC"_s)->text(), QString());      // undeclared: empty
        SheetFixture::screenshots(u"MintSettingsView"_s, [&]() -> std::unique_ptr<QWidget> {
            return std::make_unique<MintSettingsView>(*site, store, services);
        });

        QTest::keyClicks(sheet.field(u"ethereumMainnetRPC"_s), u"/v2"_s);
        sheet.field(u"curatorAddress"_s)->clear();
        QTest::keyClicks(sheet.field(u"curatorAddress"_s), u" 0xAB "_s); // as typed
        DebugLineCapture lines;
        QSignalSpy dismissed(&sheet, &MintSettingsView::dismissRequested);
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        QCOMPARE(dismissed.size(), 1);
        QVERIFY(lines.hasPrefix(u"Template-level user settings: "_s));
        QTRY_COMPARE(published, 1);
        QCOMPARE(rendered, 0);
        const Model::StringMap stored = site->templateSettings();
        QCOMPARE(stored.value(u"ethereumMainnetRPC"_s), u"https://rpc.example.org/v2"_s);
        QCOMPARE(stored.value(u"curatorAddress"_s), u" 0xAB "_s);
        QCOMPARE(stored.value(u"kept"_s), u"yes"_s);
        QVERIFY(!stored.contains(u"collectionAddress"_s)); // a default never edited is not written
        QFile copy(site->publicTemplateSettingsPath());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(copy.readAll()).object().value(u"curatorAddress"_s).toString(), u" 0xAB "_s);
    }

    // Settings that could not be written are neither copied into the public folder nor
    // published: the alert says so and nothing else happens.
    void unwrittenSettingsAreNotPublished()
    {
        SheetFixture::SheetSite fixture;
        QVERIFY(fixture.site);
        installMintTemplate(fixture.library.root());
        MyVorletModel *site = fixture.site;
        VorletStore &store = *fixture.store;
        QVERIFY(QDir().mkpath(site->publicBasePath()));
        QVERIFY(QDir().mkpath(site->templateSettingsPath())); // a folder where the file goes
        int published = 0;
        int copied = 0;
        SiteSheetServices services = SiteSheetServices::defaults();
        services.publishSite = [&published](MyVorletModel *) -> QCoro::Task<Result<>> {
            ++published;
            co_return Result<>{};
        };
        const auto copy = services.copyTemplateSettings;
        services.copyTemplateSettings = [&copied, copy](const MyVorletModel &target) {
            ++copied;
            return copy(target);
        };
        MintSettingsView sheet(*site, store, services);
        QTest::keyClicks(sheet.field(u"curatorAddress"_s), u"0xAB"_s);
        DebugLineCapture lines;
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(store.isShowingAlert());
        QCOMPARE(store.alertTitle(), MintSettingsView::saveFailureTitle);
        QTest::qWait(100);
        QCOMPARE(copied, 0);
        QCOMPARE(published, 0);
        QVERIFY(!QFile::exists(site->publicTemplateSettingsPath()));
    }
};

QTEST_MAIN(TestMintSettingsView)
#include "tst_mintsettingsview.moc"
