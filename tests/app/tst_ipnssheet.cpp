/*
 * Checks which rows the sheet shows for a site, what its buttons copy and open, and how the
 * store's flag raises and lowers it in the main window. The content tests build the view directly
 * on a site taken from a Shell, while the last two go through the flag and the window's dialog. A
 * site is written before the Shell is made, so that the Shell finds it. The link opener is set
 * through a static call, so a test that installs its own clears it again before checking results.
 */
#include "shellfixture.h"

#include <app/appmainwindow.h>
#include <views/sheets/flagsheet.h>
#include <app/myvorletipnsview.h>
#include <views/widgets/desktopopener.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QToolButton>

using namespace ShellTest;
using Vorlet::App::MyVorletIPNSView;
using Vorlet::Store::VorletDetailViewType;

// The sheet with a site's IPNS name and last CID, opened by the store's flag.
class TestIPNSSheet final : public QObject
{
    Q_OBJECT

private:
    // Finds a button by its exact tooltip, so the texts passed in must equal the ones the sheet
    // sets. No match gives null.
    static QToolButton *button(QWidget *sheet, const QString &tip)
    {
        for (QToolButton *b : sheet->findChildren<QToolButton *>()) {
            if (b->toolTip() == tip)
                return b;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { privateHome(); }
    void init() { clearLibrary(); }

    void rowsFollowTheRecord_data()
    {
        QTest::addColumn<QString>("ipns");
        QTest::addColumn<QString>("cid");
        QTest::addColumn<bool>("ipnsRow");
        QTest::addColumn<bool>("cidRow");
        const QString cid = u"bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi"_s;
        QTest::newRow("never-published") << sampleIPNS(1) << QString() << true << false;
        QTest::newRow("published") << sampleIPNS(1) << cid << true << true;
        // A name that is not empty can still get no IPNS row, and the CID row does not depend on
        // the name being shown.
        QTest::newRow("other-letter-with-cid") << u"12D3KooWabc"_s << cid << false << true;
        QTest::newRow("empty-name-no-cid") << QString() << QString() << false << false;
    }
    void rowsFollowTheRecord()
    {
        QFETCH(QString, ipns);
        QFETCH(QString, cid);
        QFETCH(bool, ipnsRow);
        QFETCH(bool, cidRow);
        // An empty CID in the table means a site without one, so it is passed as nullopt and not
        // as an empty string.
        writeOwnSite(u"Sheet"_s, ipns, 0, false, cid.isEmpty() ? std::nullopt : std::optional<QString>(cid));
        Shell shell;
        MyVorletIPNSView sheet(shell.ownSite(u"Sheet"_s));
        QCOMPARE(sheet.showsIPNSRow(), ipnsRow);
        QCOMPARE(sheet.showsCIDRow(), cidRow);
        // The size is the same for every row of the table: a hidden row does not shrink the sheet.
        QCOMPARE(sheet.size(), QSize(620, 188));
    }

    void aPublicationShowsWhileOpen()
    {
        writeOwnSite(u"Sheet"_s, sampleIPNS(2), 0);
        Shell shell;
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Sheet"_s);
        MyVorletIPNSView sheet(site);
        QVERIFY(!sheet.showsCIDRow());
        // The row is checked right after the update, with no turn of the event loop between, so
        // the sheet has to follow the record synchronously.
        site->update([](Vorlet::Model::MyVorletRecord &record) {
            record.lastPublishedCID = u"bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi"_s;
        });
        QVERIFY(sheet.showsCIDRow());
    }

    void buttonsCopyAndOpenTheIdentifier()
    {
        const QString cid = u"bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi"_s;
        writeOwnSite(u"Sheet"_s, sampleIPNS(3), 0, false, cid);
        Shell shell;
        MyVorletIPNSView sheet(shell.ownSite(u"Sheet"_s));
        QList<QUrl> opened;
        Vorlet::Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        // Other text goes in first, so the check cannot pass on what the clipboard already held.
        QGuiApplication::clipboard()->setText(u"something else"_s);
        QTest::mouseClick(button(&sheet, u"Copy IPNS to clipboard"_s), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), sampleIPNS(3));
        QTest::mouseClick(button(&sheet, u"Copy CID to clipboard"_s), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), cid);
        QTest::mouseClick(button(&sheet, u"Open IPNS in Public Gateway"_s), Qt::LeftButton);
        QTest::mouseClick(button(&sheet, u"Open CID in Public Gateway"_s), Qt::LeftButton);
        // The opener refers to the local list, and a failing QCOMPARE returns at once, so it is
        // cleared before the comparisons.
        Vorlet::Views::DesktopOpener::setOpener({});
        const QString host = MyVorletIPNSView::gatewayHost();
        QCOMPARE(opened, (QList<QUrl>{QUrl(u"https://"_s + sampleIPNS(3) + u"."_s + host + u"/"_s),
                                      QUrl(u"https://"_s + cid + u"."_s + host + u"/"_s)}));
    }

    void identifiersThatAreNoHostLabelOpenNothing_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::newRow("host-and-path") << u"kevil.example/#"_s;
        // Host names ignore case but this form of CID does not, so as a host it would lose its
        // meaning.
        QTest::newRow("upper-case-cidv0") << u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s;
        // 1 + 63 = 64 characters, one more than a DNS label may have.
        QTest::newRow("too-long") << u"k"_s + QString(63, u'a');
        QTest::newRow("empty") << QString();
    }
    void identifiersThatAreNoHostLabelOpenNothing()
    {
        QFETCH(QString, identifier);
        bool opened = false;
        Vorlet::Views::DesktopOpener::setOpener([&opened](const QUrl &) { opened = true; });
        MyVorletIPNSView::openInGateway(identifier);
        Vorlet::Views::DesktopOpener::setOpener({});
        QVERIFY(!opened);
    }

    void escapeClosesTheSheetAndLowersTheFlag()
    {
        writeOwnSite(u"Sheet"_s, sampleIPNS(4), 0);
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        shell.select(shell.ownSite(u"Sheet"_s));
        shell.store->setIsShowingVorletIPNS(true);
        QDialog *dialog = window.ipnsSheet()->dialog();
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<MyVorletIPNSView *>());
        QTRY_VERIFY(dialog->isVisible());
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Both checks wait, since the flag and the dialog pointer may be cleared only once events
        // have run.
        QTRY_VERIFY(!shell.store->isShowingVorletIPNS());
        QTRY_VERIFY(!window.ipnsSheet()->dialog());
    }

    void sheetIsEmptyWithoutAnOwnSite()
    {
        writeOwnSite(u"Sheet"_s, sampleIPNS(5), 0);
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        // The starred list is no site of the user's own, so the flag still opens a dialog, but one
        // without the view.
        shell.store->setSelectedView(VorletDetailViewType::starred());
        shell.store->setIsShowingVorletIPNS(true);
        QDialog *dialog = window.ipnsSheet()->dialog();
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<MyVorletIPNSView *>());
        dialog->reject();
        QTRY_VERIFY(!shell.store->isShowingVorletIPNS());
    }
};

QTEST_MAIN(TestIPNSSheet)
#include "tst_ipnssheet.moc"
