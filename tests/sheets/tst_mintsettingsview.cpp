// The template-level settings sheet over a real site and template: captions, defaults and
// descriptions from the template, the merge into "templateSettings.json", its public copy and
// the publish; no render.

#include "publish/debuglinecapture.h"
#include <app/composeservices.h>
#include <templatestore/templatestore.h>
#include "sheetfixture.h"

#include <views/sheets/mintsettingsview.h>
#include <views/sheets/tabbedsheetframe.h>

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
    void initTestCase()
    {
        SheetFixture::startTestCase();
        SheetFixture::useNodeProgram();
    }

    void okMergesCopiesAndPublishes()
    {
        SheetFixture::SheetSite fixture;
        QVERIFY(fixture.site);
        installMintTemplate(fixture.library.root());
        MyVorletModel *site = fixture.site;
        VorletStore &store = *fixture.store;
        QVERIFY(QDir().mkpath(site->publicBasePath()));
        QVERIFY(site->updateTemplateSettings({{u"curatorAddress"_s, u"0xC0"_s}, {u"kept"_s, u"yes"_s}}));
        QVERIFY(Render::TemplateStore::shared().load());
        const SiteSheetServices services = Vorlet::App::composeSiteSheetServices(store);
        bool built = false; // the site said it rebuilds, or wrote its pages
        const QMetaObject::Connection watch = connect(site, &MyVorletModel::changed, this,
                                                      [&built, site] { built = built || site->isRebuilding(); });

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
        // Published as it is (with the node not running, the site waits for it), not built.
        QTRY_VERIFY(store.isWaitingForNode(*site));
        disconnect(watch);
        QVERIFY(!built);
        QVERIFY(!QFileInfo::exists(site->publicBasePath() + u"/index.html"_s));
        const Model::StringMap stored = site->templateSettings();
        QCOMPARE(stored.value(u"ethereumMainnetRPC"_s), u"https://rpc.example.org/v2"_s);
        QCOMPARE(stored.value(u"curatorAddress"_s), u" 0xAB "_s);
        QCOMPARE(stored.value(u"kept"_s), u"yes"_s);
        QVERIFY(!stored.contains(u"collectionAddress"_s)); // a default never edited is not written
        QFile copy(site->publicTemplateSettingsPath());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(copy.readAll()).object().value(u"curatorAddress"_s).toString(), u" 0xAB "_s);
    }

    // The sheet lists the settings the site's template offers (Plain: its colour and footer
    // line) with the template's captions and defaults, then the minting settings with readable
    // captions and, for the chains' endpoints, their logos. A change of a setting the pages
    // show rebuilds the site, whose end publishes it.
    void templateSettingsAreListedAndRebuildThePages()
    {
        SheetFixture::SheetSite fixture;
        QVERIFY(fixture.site);
        SheetFixture::installPlainTemplate(fixture.library.root());
        MyVorletModel *site = fixture.site;
        QVERIFY(QDir().mkpath(site->publicBasePath()));
        QVERIFY(Render::TemplateStore::shared().load());
        const SiteSheetServices services = Vorlet::App::composeSiteSheetServices(*fixture.store);
        MintSettingsView sheet(*site, *fixture.store, services);
        QCOMPARE(sheet.templateKeys(), (QStringList{u"footer_text"_s, u"highlightColor"_s}));
        QVERIFY(sheet.field(u"highlightColor"_s));
        QCOMPARE(sheet.field(u"highlightColor"_s)->text(), u"#2f6f4f"_s); // the template's default
        // Under a colour of the user's, how the pages show it where text in it would not read.
        const QLabel *note = sheet.findChild<QLabel *>(u"highlightColorNote"_s);
        QVERIFY(note && !note->isVisibleTo(&sheet));
        sheet.field(u"highlightColor"_s)->setText(u"#ffd60a"_s);
        QVERIFY(note->isVisibleTo(&sheet));
        QVERIFY2(note->text().contains(u"darker on light pages"_s), qPrintable(note->text()));
        sheet.field(u"highlightColor"_s)->setText(u"#2f6f4f"_s);
        const auto caption = [&sheet](const QString &key) {
            const QWidget *column = sheet.findChild<QWidget *>(u"caption:"_s + key);
            const QLabel *text = column ? column->findChild<QLabel *>(u"captionText"_s) : nullptr;
            return text ? text->text() : QString();
        };
        QCOMPARE(caption(u"highlightColor"_s), u"Highlight Color"_s);
        QCOMPARE(caption(u"footer_text"_s), u"Footer Text"_s);
        QCOMPARE(caption(u"collectionAddress"_s), u"Collection Address"_s);
        QCOMPARE(caption(u"baseSepoliaRPC"_s), u"Base Sepolia RPC"_s);
        for (const QString &key : MintSettingsView::settingKeys()) {
            if (key.startsWith(u"separator"_s) || key.startsWith(u"label:"_s))
                continue;
            const QLabel *logo = sheet.findChild<QLabel *>(u"logo:"_s + key);
            QCOMPARE(logo != nullptr, key.endsWith(u"RPC"_s));
            if (logo)
                QVERIFY2(!logo->pixmap().isNull(), qPrintable(key));
        }
        QCOMPARE(MintSettingsView::logoName(u"arbitrumSepoliaRPC"_s), u"arb-logo"_s);

        // Only a minting setting changed: published as it is, no rebuild.
        QTest::keyClicks(sheet.field(u"curatorAddress"_s), u"0xC0"_s);
        QVERIFY(!sheet.changesPages());
        QTest::keyClicks(sheet.field(u"footer_text"_s), u"Walked, written, published."_s);
        QVERIFY(sheet.changesPages());
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        // Not published at OK: the rebuild's end publishes the pages it wrote (with the node
        // not running, the site waits for it).
        QVERIFY(!fixture.store->isWaitingForNode(*site));
        const QString front = site->publicBasePath() + u"/index.html"_s;
        QTRY_VERIFY_WITH_TIMEOUT(!site->isRebuilding() && fixture.store->isWaitingForNode(*site), 20000);
        QFile page(front);
        QVERIFY(page.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(page.readAll()).contains(u"Walked, written, published."_s));
        QCOMPARE(site->templateSettings().value(u"footer_text"_s), u"Walked, written, published."_s);
        QCOMPARE(site->templateSettings().value(u"curatorAddress"_s), u"0xC0"_s);

        SheetFixture::screenshots(u"MintSettingsView-template"_s, [&]() -> std::unique_ptr<QWidget> {
            return std::make_unique<MintSettingsView>(*site, *fixture.store, services);
        });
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
        QVERIFY(Render::TemplateStore::shared().load());
        const SiteSheetServices services = Vorlet::App::composeSiteSheetServices(store);
        MintSettingsView sheet(*site, store, services);
        QTest::keyClicks(sheet.field(u"curatorAddress"_s), u"0xAB"_s);
        DebugLineCapture lines;
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(store.isShowingAlert());
        QCOMPARE(store.alertTitle(), MintSettingsView::saveFailureTitle);
        QTest::qWait(100);
        QVERIFY(!store.isWaitingForNode(*site)); // not published
        QVERIFY(!QFile::exists(site->publicTemplateSettingsPath()));
    }
};

QTEST_MAIN(TestMintSettingsView)
#include "tst_mintsettingsview.moc"
