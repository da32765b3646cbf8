// The site settings sheet over a real store and site: OK writes the copies and saves the record
// with the credentials in the secret store (looked up with secret-tool), then rebuilds; an
// invalid domain keeps the sheet open with its alert; a failed save raises the store's alert;
// the pinning tab against loopback Stashery and Filebase stand-ins.

#include "publish/debuglinecapture.h"
#include <app/composeservices.h>
#include <templatestore/templatestore.h>
#include "publish/loopbackserver.h"
#include "sheetfixture.h"

#include <sitebuild/sitefiles.h>
#include <views/sheets/myvorleteditview.h>
#include <views/sheets/myvorleteditviewmodel.h>
#include <views/sheets/tabbedsheetframe.h>

#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/serviceendpoints.h>
#include <publish/unfinishedwork.h>
#include <model/myvorletavatar.h>
#include <platform/keychainhelper.h>
#include <views/sheets/artworkview.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/openpanel.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTabWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace Vorlet::Views;

// The secret of one account in the secret store, as the desktop's own tool finds it (the store
// keeps the bytes in base64).
static QString secretOf(const QString &account)
{
    QProcess tool;
    // The item is looked up by two attributes, the service name and the account, and the tool
    // prints its secret to standard output.
    tool.start(u"secret-tool"_s, {u"lookup"_s, u"server"_s, KeychainHelper::serviceName(), u"user"_s, account});
    // Waits ten seconds at most. A tool that is absent or finds nothing leaves the output empty,
    // so the result is an empty text and the caller's comparison fails.
    tool.waitForFinished(10'000);
    return QString::fromUtf8(QByteArray::fromBase64(tool.readAllStandardOutput().trimmed()));
}

using SheetFixture::SheetSite;

// Each test opens the sheet over a new SheetSite, works its controls by object name and answers
// with OK or Cancel. OK starts work that outlives the click, so tests that save wait for the
// rebuild or the alert before they look at files or let the fixture go.
class TestMyVorletEditView final : public QObject
{
    Q_OBJECT

private:
    // The application's own composition of the services, so that OK saves and builds here as it
    // does there. The pinning test replaces one of them.
    static SiteSheetServices services(VorletStore &store) { return Vorlet::App::composeSiteSheetServices(store); }

    // The site's front page as its last build wrote it; empty when there is none.
    static QString frontPage(const MyVorletModel &site)
    {
        QFile page(site.publicBasePath() + u"/index.html"_s);
        // A page that cannot be opened reads as empty, which lets a test poll for its contents
        // while the build has yet to write it.
        return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
    }

private Q_SLOTS:
    // Loads the shared template store once for all tests. If that fails, Qt Test runs none of
    // them.
    void initTestCase()
    {
        SheetFixture::startTestCase();
        SheetFixture::useNodeProgram();
        QVERIFY(Render::TemplateStore::shared().load());
    }

    void okWritesSavesAndRebuilds()
    {
        SheetSite fixture;
        QVERIFY(fixture.site);
        MyVorletModel &site = *fixture.site;
        // Removed so that the page found later can only come from the rebuild after OK.
        QFile::remove(site.publicBasePath() + u"/index.html"_s);
        MyVorletEditView sheet(site, *fixture.store, services(*fixture.store));
        // Five tabs in the full form; the form in editionForm has four.
        QCOMPARE(sheet.frame()->tabs()->count(), 5);
        QCOMPARE(sheet.frame()->tabs()->tabText(0), u"Basic Info"_s);
        // The key is hidden while it is typed.
        QCOMPARE(sheet.control<QLineEdit>(u"plausibleAPIKey"_s)->echoMode(), QLineEdit::Password);

        // The fields are typed with spaces around them, and the number with a sign, to show what
        // OK tidies: "  Hill Notes " is stored as "Hill Notes", "+12" as the number 12.
        sheet.control<QLineEdit>(u"name"_s)->setText(u"  Hill Notes "_s);
        sheet.control<QLineEdit>(u"domain"_s)->setText(u" notes.example.com "_s);
        sheet.control<QCheckBox>(u"plausibleEnabled"_s)->setChecked(true);
        sheet.control<QLineEdit>(u"plausibleAPIKey"_s)->setText(u"pk-analytics-31"_s);
        sheet.control<QLineEdit>(u"nodewardAPIKey"_s)->setText(u"nw-name-records-7"_s);
        sheet.control<QLineEdit>(u"filebaseAPIToken"_s)->setText(u"fb-token-5"_s);
        sheet.control<QLineEdit>(u"juiceboxProjectID"_s)->setText(u"+12"_s);
        sheet.control<QLineEdit>(u"githubUsername"_s)->setText(u" ann "_s);

        QSignalSpy dismissed(&sheet, &MyVorletEditView::dismissRequested);
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        // The sheet closes at once and does not wait for the save or the build.
        QCOMPARE(dismissed.size(), 1);
        QCOMPARE(site.name(), u"Hill Notes"_s);
        // The site is built again under its new name.
        QTRY_VERIFY_WITH_TIMEOUT(frontPage(site).contains(u"Hill Notes"_s) && !site.isRebuilding(), 20000);
        // Asked after the build has ended, when a failed save would have raised its alert.
        QVERIFY(!fixture.store->isShowingAlert());

        const Result<MyVorletRecord> stored = loadMyVorletRecord(site.recordPath());
        QVERIFY(stored);
        QCOMPARE(stored->name, u"Hill Notes"_s);
        QCOMPARE(stored->domain, std::optional<QString>(u"notes.example.com"_s));
        QCOMPARE(stored->plausibleEnabled, std::optional<bool>(true));
        QCOMPARE(stored->juiceboxProjectID, std::optional<qint64>(12));
        QCOMPARE(stored->githubUsername, std::optional<QString>(u"ann"_s));
        // The credentials are in the secret store, not in the file.
        QFile file(site.recordPath());
        // The raw bytes are searched instead of the parsed record, so a credential would be found
        // under whatever name it was written.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (const QByteArray &secret : {"pk-analytics-31"_ba, "nw-name-records-7"_ba, "fb-token-5"_ba})
            QVERIFY2(!bytes.contains(secret), secret.constData());
        // An account is made from the site's id and the field's name, which keeps the credentials
        // of two sites apart.
        QCOMPARE(secretOf(credentialAccount(site.id(), u"plausibleAPIKey"_s)), u"pk-analytics-31"_s);
        QCOMPARE(secretOf(credentialAccount(site.id(), u"nodewardAPIKey"_s)), u"nw-name-records-7"_s);
        QCOMPARE(secretOf(credentialAccount(site.id(), u"filebaseAPIToken"_s)), u"fb-token-5"_s);
    }

    // An avatar is written as soon as it is chosen; a sheet closed with Cancel puts back the
    // one it found, OK keeps the new one.
    void avatarChoiceFollowsTheSheetsAnswer_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancel") << false;
        QTest::newRow("ok") << true;
    }
    // Three things must agree after the answer: the site's avatar file, its public copy and the
    // picture held in memory. A sheet that put back only one of them would fail.
    void avatarChoiceFollowsTheSheetsAnswer()
    {
        QFETCH(bool, confirm);
        SheetSite fixture;
        MyVorletModel &site = *fixture.site;
        QTemporaryDir pictures;
        // Writes a picture of a single colour and returns its path. One pixel is then enough to
        // tell later which of the two the site has.
        const auto picture = [&pictures](const QString &name, QColor colour) {
            QImage image(200, 200, QImage::Format_RGB32);
            image.fill(colour);
            const QString path = pictures.filePath(name);
            image.save(path);
            return path;
        };
        QVERIFY(QDir().mkpath(site.publicBasePath()));
        // The old avatar has to be in place before the sheet opens, since that is the one Cancel
        // must bring back.
        QVERIFY(Publish::updateAvatar(site, picture(u"old.png"_s, Qt::darkGreen)));
        // A file that cannot be read gives empty bytes, which is why the next check insists that
        // the first reading has some.
        const auto bytes = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = bytes(site.avatarPath());
        QVERIFY(!before.isEmpty());

        // Held by pointer so that the test can destroy it before it looks at the files.
        auto sheet = std::make_unique<MyVorletEditView>(site, *fixture.store, services(*fixture.store));
        const QString chosen = picture(u"new.png"_s, Qt::magenta);
        // Answers the file dialog with the new picture, so the click on the tile returns without a
        // person choosing.
        Views::OpenPanel::setResponder([chosen](const Views::OpenPanelRequest &) { return QStringList{chosen}; });
        ArtworkView *tile = sheet->findChild<ArtworkView *>();
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton);
        // Withdrawn straight after its one use, or a later test would get this picture as its
        // answer.
        Views::OpenPanel::setResponder({});
        // Both files have changed although neither button has been pressed yet.
        QVERIFY(bytes(site.avatarPath()) != before);
        QVERIFY(bytes(site.publicAvatarPath()) != before);

        QTest::mouseClick(confirm ? sheet->frame()->okButton() : sheet->frame()->cancelButton(), Qt::LeftButton);
        // The files are compared only after the sheet is destroyed, so whatever it does on the way
        // out is included.
        sheet.reset(); // the sheet goes as it closes
        // With Cancel confirm is false, so the bytes must equal the old ones. With OK they must
        // differ. One line states both cases, as do the two after it.
        QCOMPARE(bytes(site.avatarPath()) == before, !confirm);
        QCOMPARE(bytes(site.publicAvatarPath()) == before, !confirm);
        QCOMPARE(site.avatar().pixelColor(10, 10) == QColor(Qt::darkGreen), !confirm);
    }

    // Every DNS name is taken, a name beyond ASCII in the form DNS holds it; the sheet opened
    // again shows the name as one reads it.
    void validDomainIsSaved_data()
    {
        // The name as typed, as the record holds it, and as a newly opened sheet shows it. The
        // last two differ for a name beyond ASCII.
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shownAgain");
        QTest::newRow("long-top-level") << u"blog.photography"_s << u"blog.photography"_s << u"blog.photography"_s;
        // Typed in its encoded form and stored as it is, but shown decoded the next time.
        QTest::newRow("punycode") << u"xn--bcher-kva.ch"_s << u"xn--bcher-kva.ch"_s << u"bücher.ch"_s;
        QTest::newRow("beyond-ascii") << u"bücher.de"_s << u"xn--bcher-kva.de"_s << u"bücher.de"_s;
    }

    void validDomainIsSaved()
    {
        QFETCH(QString, domain);
        QFETCH(QString, stored);
        SheetSite fixture;
        QVERIFY(fixture.site);
        MyVorletEditView sheet(*fixture.site, *fixture.store, services(*fixture.store));
        sheet.show();
        sheet.control<QLineEdit>(u"domain"_s)->setText(domain);
        QSignalSpy dismissed(&sheet, &MyVorletEditView::dismissRequested);
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        QVERIFY(!sheet.findChild<QMessageBox *>(u"invalidDomainAlert"_s));
        QCOMPARE(dismissed.size(), 1);
        QCOMPARE(fixture.site->record().domain, std::optional<QString>(stored));
        // The rebuild has to end before the second sheet opens, so that it starts from a site at
        // rest.
        QTRY_VERIFY_WITH_TIMEOUT(Publish::UnfinishedWork::count() == 0, 20000); // the rebuild after OK

        QFETCH(QString, shownAgain);
        MyVorletEditView again(*fixture.site, *fixture.store, services(*fixture.store));
        again.show();
        QCOMPARE(again.control<QLineEdit>(u"domain"_s)->text(), shownAgain);
        // OK without a change keeps the name as stored.
        QTest::mouseClick(again.frame()->okButton(), Qt::LeftButton);
        // The field held the readable form, so OK had to encode it again: "bücher.de" goes back to
        // "xn--bcher-kva.de" and the record does not drift from one opening to the next.
        QCOMPARE(fixture.site->record().domain, std::optional<QString>(stored));
        // Nothing may still be building in the site's folders when the fixture goes.
        QTRY_VERIFY_WITH_TIMEOUT(Publish::UnfinishedWork::count() == 0, 20000);
    }

    // A template whose page does not parse is marked in the picker, with the reason, and cannot
    // be chosen; the site that uses it still shows it.
    void brokenTemplateIsMarkedInThePicker_data()
    {
        // The template the site uses. Only the site on "Broken" may still have the broken entry
        // enabled.
        QTest::addColumn<QString>("siteTemplate");
        QTest::newRow("another-template") << u"Plain"_s;
        QTest::newRow("the-site-uses-it") << u"Broken"_s;
    }

    void brokenTemplateIsMarkedInThePicker()
    {
        QFETCH(QString, siteTemplate);
        // The site names its template before "Broken" exists in the library. The folder is put
        // there below.
        SheetSite fixture([&](MyVorletRecord &record) { record.templateName = siteTemplate; });
        QVERIFY(fixture.site);
        SheetFixture::installPlainTemplate(fixture.library.root());
        const QString broken = fixture.library.root() + u"/Templates/Broken"_s;
        // Starts as a full copy of a working template, so the page overwritten below is the only
        // thing wrong with it.
        QVERIFY(Render::SiteFiles::copyFolder(fixture.library.root() + u"/Templates/Plain"_s, broken));
        // The first text gives the copy its own name in the list. The second opens an if block and
        // ends without closing it, which cannot be parsed.
        for (const auto &[file, text] : {std::pair{u"template.json"_s, R"({"name": "Broken", "description": "", "author": "Me", "version": "1"})"_ba},
                                        std::pair{u"templates/article.html"_s, "<p>{% if article.title %}\n"_ba}}) {
            QFile out(broken + u'/' + file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(text);
        }
        // Runs on every way out, a failed check included. The template store is shared by the
        // tests, so the folder must go and the store must load again, while the fixture's library
        // still exists.
        const auto reset = qScopeGuard([&] {
            QDir(broken).removeRecursively();
            (void)Render::TemplateStore::shared().load();
        });
        // Has to be announced before the load that writes it. Qt Test also fails the test when an
        // expected message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Template Broken does not load: article.html, line 1"_s));
        // One template that does not parse does not make the load as a whole fail.
        QVERIFY(Render::TemplateStore::shared().load());

        MyVorletEditView sheet(*fixture.site, *fixture.store, services(*fixture.store));
        auto *picker = sheet.control<QComboBox>(u"templateName"_s);
        // Whether a single entry can be chosen is a property of its item, which is reached through
        // the standard item model.
        auto *items = qobject_cast<QStandardItemModel *>(picker->model());
        QVERIFY(items);
        // Found by its data, the template's plain name. The visible text cannot serve, as it
        // carries the remark.
        const int row = picker->findData(u"Broken"_s);
        QVERIFY(row >= 0);
        QCOMPARE(picker->itemText(row), u"Broken (does not load)"_s);
        QVERIFY(picker->itemData(row, Qt::ToolTipRole).toString().contains(u"article.html, line 1: "_s));
        // Disabled for a site on another template, enabled for the site that already uses it.
        QCOMPARE(items->item(row)->isEnabled(), siteTemplate == u"Broken"_s);
        const int plain = picker->findData(u"Plain"_s);
        QCOMPARE(picker->itemText(plain), u"Plain"_s);
        QVERIFY(items->item(plain)->isEnabled());
        // The mark does not move the selection: the picker still stands on the site's own
        // template, broken or not.
        QCOMPARE(picker->currentData().toString(), siteTemplate);
        if (siteTemplate == u"Broken"_s)
            SheetFixture::screenshots(u"MyVorletEditView-broken-template"_s, [&]() -> std::unique_ptr<QWidget> {
                return std::make_unique<MyVorletEditView>(*fixture.site, *fixture.store, services(*fixture.store));
            });
    }

    // Each row breaks one rule: a protocol in front, a slash behind, a single label, and a label
    // one character beyond the 63 that DNS allows.
    void invalidDomainKeepsTheSheet_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::newRow("scheme") << u"https://example.com"_s;
        QTest::newRow("trailing-slash") << u"example.com/"_s;
        QTest::newRow("no-dot") << u"example"_s;
        QTest::newRow("label-of-64") << QString(QString(64, u'a') + u".com"_s);
    }

    void invalidDomainKeepsTheSheet()
    {
        QFETCH(QString, domain);
        SheetSite fixture;
        QVERIFY(fixture.site);
        // A copy taken before the sheet opens, to compare with the whole record after the refusal.
        const MyVorletRecord before = fixture.site->record();
        MyVorletEditView sheet(*fixture.site, *fixture.store, services(*fixture.store));
        sheet.show();
        // A valid edit beside the bad domain. It must not reach the record, yet must still be in
        // its field when the alert goes.
        sheet.control<QLineEdit>(u"name"_s)->setText(u"Changed"_s);
        sheet.control<QLineEdit>(u"domain"_s)->setText(domain);
        QSignalSpy dismissed(&sheet, &MyVorletEditView::dismissRequested);
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        // The alert is already there when the click returns, as a child of the sheet under this
        // name.
        auto *alert = sheet.findChild<QMessageBox *>(u"invalidDomainAlert"_s);
        QVERIFY(alert);
        QCOMPARE(alert->text(), u"Invalid Domain Name"_s);
        QCOMPARE(alert->icon(), QMessageBox::Warning); // a refusal, not a hint
        QCOMPARE(alert->informativeText(),
                 u"Please enter a valid domain name. Do not include the protocol (http:// or https://) or any trailing slashes."_s);
        // One button only: there is nothing to decide, just a domain to correct.
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(dismissed.size(), 0);
        QCOMPARE(fixture.site->record(), before);
        QCOMPARE(sheet.control<QLineEdit>(u"name"_s)->text(), u"Changed"_s);
        // Closes the alert before the sheet that owns it is destroyed.
        alert->accept();
    }

    void failedSaveRaisesTheAlert()
    {
        SheetSite fixture;
        QVERIFY(fixture.site);
        // A folder where the record goes: it cannot be written.
        const QString record = fixture.site->recordPath();
        QVERIFY(QFile::rename(record, record + u".aside"_s));
        // Creates the outer folder under the record's name along with the inner one, which keeps
        // it from being empty.
        QVERIFY(QDir().mkpath(record + u"/in-the-way"_s));
        // The page must be gone beforehand, otherwise the check for an empty front page below
        // would see an earlier build.
        QFile::remove(fixture.site->publicBasePath() + u"/index.html"_s);
        MyVorletEditView sheet(*fixture.site, *fixture.store, services(*fixture.store));
        sheet.control<QLineEdit>(u"name"_s)->setText(u"Renamed"_s);
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(fixture.store->isShowingAlert());
        QCOMPARE(fixture.store->alertTitle(), u"Failed to Save Site Settings"_s);
        QVERIFY(!fixture.store->alertMessage().isEmpty());
        // A rebuild that should not happen cannot be waited for. The pause gives one that was
        // started wrongly time to show itself.
        QTest::qWait(200);
        QVERIFY(!fixture.site->isRebuilding());
        QVERIFY(frontPage(*fixture.site).isEmpty()); // nothing built from settings not stored
        // Puts the record back once the folder has made room for it, since the rename does not
        // overwrite.
        QVERIFY(QDir(record).removeRecursively());
        QVERIFY(QFile::rename(record + u".aside"_s, record));
    }

    // Each row gives both services' replies and the titles the two buttons must then show. The
    // message belongs to Filebase alone, and an empty one means that its button stays hidden.
    void pinningStates_data()
    {
        QTest::addColumn<QByteArray>("stasheryReply");
        QTest::addColumn<QString>("stasheryTitle");
        QTest::addColumn<int>("filebaseStatus");
        QTest::addColumn<QByteArray>("filebaseReply");
        QTest::addColumn<QString>("filebaseTitle");
        QTest::addColumn<QString>("message");
        // The Filebase check as the application wires it, finding the service where the
        // settings say, rather than one handed the stand-in's address.
        QTest::addColumn<bool>("configuredEndpoint");
        // The reported identifier, "bafyPublished", is the one the site published last, so
        // Stashery counts as having the current state.
        QTest::newRow("pinned")
            << R"({"status":"pinned","last_known_cid":"bafyPublished"})"_ba << u"Pinned"_s
            << 200 << R"({"requestid":"R1","status":"pinned","pin":{"cid":"bafyX"}})"_ba << u"Pinned"_s << QString()
            << false;
        // Stashery still reports an older identifier with the request queued, so both services
        // read as "Pinning".
        QTest::newRow("pinning")
            << R"({"status":"queued","last_known_cid":"bafyOlder"})"_ba << u"Pinning"_s
            << 200 << R"({"requestid":"R1","status":"pinning","pin":{"cid":"bafyX"}})"_ba << u"Pinning"_s << QString()
            << false;
        // Stashery names no identifier at all here, and Filebase refuses the token. The two
        // failures show differently: "Error" on one button, "Unknown" with advice on the other.
        QTest::newRow("error-and-bad-token")
            << R"({"status":"unknown"})"_ba << u"Error"_s
            << 401 << R"({"error":{"reason":"ERR_INVALID_TOKEN"}})"_ba << u"Unknown"_s << u"Please check API token"_s
            << false;
        // The replies of the "pinning" row once more. Only the way to the address differs.
        QTest::newRow("pinning-on-the-configured-endpoint")
            << R"({"status":"queued","last_known_cid":"bafyOlder"})"_ba << u"Pinning"_s
            << 200 << R"({"requestid":"R1","status":"pinning","pin":{"cid":"bafyX"}})"_ba << u"Pinning"_s << QString()
            << true;
    }

    void pinningStates()
    {
        QFETCH(QByteArray, stasheryReply);
        QFETCH(QString, stasheryTitle);
        QFETCH(int, filebaseStatus);
        QFETCH(QByteArray, filebaseReply);
        QFETCH(QString, filebaseTitle);
        QFETCH(QString, message);
        QFETCH(bool, configuredEndpoint);
        // Both servers come before the fixture, because the site's record is given the address of
        // the first.
        LoopbackServer stashery;
        // The status is asked for below the endpoint in the record: "/pins/site-1" with "/status"
        // added.
        stashery.reply("GET"_ba, "/pins/site-1/status"_ba, {200, stasheryReply});
        LoopbackServer filebase;
        // The last part of the path is the request id the record holds, so a check with another id
        // would get no such answer.
        filebase.reply("GET"_ba, "/v1/ipfs/pins/R1"_ba, {filebaseStatus, filebaseReply});
        SheetSite fixture([&stashery](MyVorletRecord &record) {
            record.lastPublishedCID = u"bafyPublished"_s;
            record.stasheryEnabled = true;
            record.stasheryAPIEndpoint = stashery.url(u"/pins/site-1"_s).toString();
            record.filebaseEnabled = true;
            record.filebasePinName = u"Field Notes"_s;
            record.filebaseAPIToken = u"tok"_s;
            record.filebaseRequestID = u"R1"_s;
        });
        QVERIFY(fixture.site);
        SiteSheetServices services = this->services(*fixture.store);
        const QString endpointKey = QString::fromUtf16(Publish::filebaseEndpointKey);
        // Settings outlast the test, so the address is removed on every way out. Left behind, it
        // would send the next row's check to a server that has gone.
        const auto forgetEndpoint = qScopeGuard([endpointKey] { QSettings().remove(endpointKey); });
        if (configuredEndpoint) {
            QSettings().setValue(endpointKey, filebase.url().toString());
        } else {
            const QUrl filebaseBase = filebase.url();
            services.checkFilebasePinStatus = [filebaseBase](QString id, QString name, QString token) {
                return Publish::checkFilebasePinStatus(id, name, token, filebaseBase);
            };
        }
        DebugLineCapture lines;
        MyVorletEditView sheet(*fixture.site, *fixture.store, services);
        QVERIFY(sheet.filebaseStatusButton());
        // The tab is opened before the wait below for the two states.
        sheet.frame()->showPage(u"pinning"_s);
        // The replies arrive through the event loop, in either order, so both states have to be
        // there before the buttons are read.
        QTRY_VERIFY(sheet.model().stasheryPinStatus && sheet.model().filebasePinStatus);
        QCOMPARE(sheet.stasheryStatusButton()->text(), stasheryTitle);
        QCOMPARE(sheet.filebaseStatusButton()->text(), filebaseTitle);
        // The sheet itself is never shown, so isVisible() would be false in any case.
        // isVisibleTo() asks whether the button would show if the sheet did.
        QCOMPARE(sheet.filebaseMessageButton()->isVisibleTo(&sheet), !message.isEmpty());
        QCOMPARE(sheet.filebaseMessageButton()->text(), message);
        const QList<RecordedRequest> asked = filebase.requests();
        // Opening the sheet and its tab asks the service once, not once for each.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().target, "/v1/ipfs/pins/R1"_ba);
        // The token from the record travels as a bearer token.
        QVERIFY(carriesBearerJson(asked.first(), "tok"_ba));

        // A new Stashery identifier is stored in the site at once, Cancel or not.
        const std::optional<QString> reported = sheet.model().stasheryPinCID;
        // In the row where Stashery names no identifier both sides have to agree on that as well.
        QCOMPARE(fixture.site->record().stasheryPinCID, reported);
        if (reported) {
            // On disk as well, although neither OK nor Cancel has been pressed.
            const Result<MyVorletRecord> stored = loadMyVorletRecord(fixture.site->recordPath());
            QVERIFY(stored);
            QCOMPARE(stored->stasheryPinCID, reported);
        }

        QList<QUrl> opened;
        // Collects the addresses instead of handing them to the desktop, so no browser opens
        // during the test.
        DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        if (!message.isEmpty())
            QTest::mouseClick(sheet.filebaseMessageButton(), Qt::LeftButton);
        // Clicked after the message button, so in the row with a message the first address
        // collected is the one for the keys.
        sheet.filebaseStatusButton()->click();
        DesktopOpener::setOpener({});
        if (!message.isEmpty()) {
            // value(0) gives an empty address when nothing was opened, so a missing click fails
            // the comparison instead of reading past the list.
            QCOMPARE(opened.value(0), QUrl(u"https://console.filebase.com/keys"_s));
            // The refused check brought no identifier, so the status button has no page to open
            // and says so in the debug output.
            QVERIFY(lines.has(u"Filebase: Preview URL is not available"_s));
        } else {
            // The preview address is built from the identifier inside the reply's pin object.
            QCOMPARE(opened.value(0), QUrl(u"https://ipfs.filebase.io/ipfs/bafyX"_s));
        }
        // One row is enough for the pictures.
        if (QTest::currentDataTag() == "pinning"_ba)
            SheetFixture::screenshots(u"MyVorletEditView-pinning"_s, [&]() -> std::unique_ptr<QWidget> {
                auto shown = std::make_unique<MyVorletEditView>(*fixture.site, *fixture.store, services);
                shown->frame()->showPage(u"pinning"_s);
                // The states are copied from the sheet already checked, so the picture need not
                // wait for replies. The signal below makes the buttons take them up.
                shown->model().stasheryPinStatus = sheet.model().stasheryPinStatus;
                shown->model().stasheryPinCID = sheet.model().stasheryPinCID;
                shown->model().filebasePinStatus = sheet.model().filebasePinStatus;
                Q_EMIT shown->model().pinStatusChanged();
                return shown;
            });
    }

    // The shorter form belongs to one edition. Running as the other, the test hands its name to
    // passesAsTindrel and ends there.
    void editionForm()
    {
        if (!VorletStore::isTindrelEdition()) {
            QVERIFY(SheetFixture::passesAsTindrel("editionForm"));
            return;
        }
        SheetSite fixture([](MyVorletRecord &record) { record.templateName = u"Tindrel"_s; });
        QVERIFY(fixture.site);
        MyVorletEditView sheet(*fixture.site, *fixture.store, services(*fixture.store));
        QCOMPARE(sheet.frame()->tabs()->count(), 4); // no Social tab
        QVERIFY(!sheet.frame()->page(u"social"_s));
        // A control the form does not have comes back as null. The template picker below is
        // different: it exists but is hidden.
        QVERIFY(!sheet.control<QLineEdit>(u"authorName"_s));
        QVERIFY(!sheet.control<QComboBox>(u"templateName"_s)->isVisibleTo(&sheet));
        QVERIFY(sheet.control<QPushButton>(u"highlightColor"_s));
        QVERIFY(!sheet.control<QCheckBox>(u"juiceboxEnabled"_s));
        QVERIFY(!sheet.control<QCheckBox>(u"filebaseEnabled"_s));
        // Nothing stored: the swatch shows the colour the site's pages use, the template's own.
        QCOMPARE(sheet.model().state.selectedColor, QColor(u"#c2410c"_s));
        QVERIFY(sheet.control<QPushButton>(u"highlightColor"_s)->styleSheet().contains(u"#c2410c"_s));
        // The template's own colour reads as the pages show it: no note under it. A colour of
        // the site's has one: how the pages show it where text in it would not read.
        QVERIFY(!sheet.control<QLabel>(u"highlightColorNote"_s)->isVisibleTo(&sheet));
        // A bright yellow, on which text would be hard to read on light pages.
        QVERIFY(fixture.site->updateTemplateSettings({{u"highlightColor"_s, u"#ffd60a"_s}}));
        // A second sheet, opened after the change, since the first was built while no colour was
        // stored.
        MyVorletEditView picked(*fixture.site, *fixture.store, services(*fixture.store));
        const QLabel *note = picked.control<QLabel>(u"highlightColorNote"_s);
        QVERIFY(note && note->isVisibleTo(&picked));
        // Only the start of the adjusted colour is compared, so the exact shade may change without
        // breaking the test.
        QVERIFY2(note->text().contains(u"darker on light pages (#"_s), qPrintable(note->text()));
        SheetFixture::screenshots(u"MyVorletEditView-basic-edition"_s, [&]() -> std::unique_ptr<QWidget> {
            return std::make_unique<MyVorletEditView>(*fixture.site, *fixture.store, services(*fixture.store));
        });
    }

    // The built-in template stored as "Tindrel" is called by the running edition's name in the
    // picker; the record keeps the stored name through OK.
    void editionsOwnTemplateIsCalledByTheEdition()
    {
        // The same test serves both editions: which name must appear and which must not are
        // swapped by this flag.
        const bool tindrel = VorletStore::isTindrelEdition();
        const QString edition = tindrel ? u"Tindrel"_s : u"Vorlet"_s;
        const QString other = tindrel ? u"Vorlet"_s : u"Tindrel"_s;
        // The edition's own form hides the picker from a site on its own template.
        SheetSite fixture([&](MyVorletRecord &record) { record.templateName = tindrel ? u"Plain"_s : u"Tindrel"_s; });
        QVERIFY(fixture.site);
        MyVorletEditView sheet(*fixture.site, *fixture.store, services(*fixture.store));
        auto *picker = sheet.control<QComboBox>(u"templateName"_s);
        QVERIFY(picker->isVisibleTo(&sheet));
        // The entry is found under its stored name in either edition. Only its visible text
        // changes.
        const int own = picker->findData(u"Tindrel"_s);
        QVERIFY(own >= 0);
        QCOMPARE(picker->itemText(own), edition);
        // The other edition's name may not turn up in any entry, not even as part of a longer
        // text.
        for (int row = 0; row < picker->count(); ++row)
            QVERIFY2(!picker->itemText(row).contains(other), qPrintable(picker->itemText(row)));
        // The steps from here on need a site on the built-in template with its picker visible,
        // which only this edition has.
        if (!tindrel) {
            QCOMPARE(picker->currentText(), u"Vorlet"_s);
            SheetFixture::screenshots(u"MyVorletEditView-edition-template"_s, [&]() -> std::unique_ptr<QWidget> {
                return std::make_unique<MyVorletEditView>(*fixture.site, *fixture.store, services(*fixture.store));
            });
            QSignalSpy dismissed(&sheet, &MyVorletEditView::dismissRequested);
            QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
            QCOMPARE(dismissed.size(), 1);
            const Result<MyVorletRecord> stored = loadMyVorletRecord(fixture.site->recordPath());
            QVERIFY(stored);
            // The picker says "Vorlet", but OK must write the data behind the entry. Saving the
            // visible text would leave the site with a template name that differs between
            // editions.
            QCOMPARE(stored->templateName, u"Tindrel"_s);
            // The rebuild after OK has to be over before the fixture goes.
            QTRY_VERIFY_WITH_TIMEOUT(!fixture.site->isRebuilding() && Publish::UnfinishedWork::count() == 0, 20000);
            // The Tindrel run skips this branch, so it does not call itself again.
            QVERIFY(SheetFixture::passesAsTindrel("editionsOwnTemplateIsCalledByTheEdition"));
        }
    }

    // Checks nothing beyond what the helper does: it takes a picture of four of the tabs. The
    // pinning tab has its picture in pinningStates, where there are states to show.
    void screenshots()
    {
        SheetSite fixture([](MyVorletRecord &record) {
            // Something to read in the fields of the basic and social tabs.
            record.domain = u"notes.example.com"_s;
            record.authorName = u"Ann Lee"_s;
        });
        QVERIFY(fixture.site);
        // Gives the template picker a second kind of entry beside the built-in one.
        SheetFixture::installPlainTemplate(fixture.library.root());
        for (const QString &tab : {u"basic"_s, u"analytics"_s, u"social"_s, u"integrations"_s})
            SheetFixture::screenshots(u"MyVorletEditView-"_s + tab, [&]() -> std::unique_ptr<QWidget> {
                auto sheet = std::make_unique<MyVorletEditView>(*fixture.site, *fixture.store, services(*fixture.store));
                // A new sheet is built for each picture and turned to its tab, whose key also ends
                // the picture's name, as in "MyVorletEditView-basic".
                sheet->frame()->showPage(tab);
                return sheet;
            });
    }
};

// Provides main() with a QApplication. The include after it brings in the moc output for the test
// class.
QTEST_MAIN(TestMyVorletEditView)
#include "tst_myvorleteditview.moc"
