// "Open IPFS Resource": what the form recognises, what it opens through the gateway, and that
// the window comes back with its text.
#include "screenshot.h"

#include <app/appcommands.h>
#include <app/vorletappdelegate.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <tools/ipfsopenview.h>
#include <tools/ipfsopenwindow.h>
#include <views/desktopopener.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Tools;

static const QString ipnsKey = u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s;
static const QString cidV1 = u"bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi"_s;
static const QString cidV0 = u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s;

class TestIPFSOpenView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Vorlet::Views::AppPalette::apply(*qApp); }
    void kinds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");
        QTest::newRow("ipns-key") << ipnsKey << u"IPNS"_s << u"/ipns/"_s;
        QTest::newRow("ipns-key-one-short") << ipnsKey.chopped(1) << u" "_s << u"/ipns/"_s;
        QTest::newRow("old-k51qaz-prefix") << u"k51qaz"_s + ipnsKey.mid(6) << u" "_s << u"/ipns/"_s;
        QTest::newRow("cidv1") << cidV1 << u"CIDv1"_s << u"/ipfs/"_s;
        QTest::newRow("raw-block-cid") << u"bafk"_s + cidV1.mid(4) << u" "_s << u"/ipns/"_s;
        QTest::newRow("cidv0") << cidV0 << u"CIDv0"_s << u"/ipfs/"_s;
        QTest::newRow("ens") << u"vitalik.eth"_s << u"ENS"_s << u"/ipns/"_s;
        QTest::newRow("ens-in-capitals") << u"VITALIK.ETH"_s << u" "_s << u"/ipns/"_s;
        QTest::newRow("dnslink-domain") << u"docs.ipfs.tech"_s << u" "_s << u"/ipns/"_s;
        QTest::newRow("leading-space") << u" "_s + cidV0 << u" "_s << u"/ipns/"_s;
        QTest::newRow("empty") << QString() << u" "_s << u"/ipns/"_s;
    }
    void kinds()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QString, path);
        QCOMPARE(IPFSOpenView::detectType(text), type);
        QCOMPARE(IPFSOpenView::pathFor(text), path);
    }

    void openThroughTheMenuCommand()
    {
        QList<QUrl> opened;
        Vorlet::Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        Vorlet::Ipfs::IPFSDaemon daemon;
        Vorlet::Ipfs::IPFSState state(daemon);
        state.setGatewayPort(18185);
        using Vorlet::App::VorletAppDelegate;
        const auto make = [&state] { return new IPFSOpenWindow(state); };
        auto *window = qobject_cast<IPFSOpenWindow *>(
            VorletAppDelegate::shared().showWindow(VorletAppDelegate::Slot::OpenIPFSResourceWindow, make));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), u"Open IPFS Resource"_s);
        auto *field = window->findChild<QLineEdit *>();
        QTest::keyClicks(field, cidV1);
        QCOMPARE(window->form()->detectedType(), u"CIDv1"_s);
        saveScreenshot(window, u"open-resource"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(opened, QList<QUrl>{QUrl(u"http://127.0.0.1:18185/ipfs/"_s + cidV1)});
        QVERIFY(!window->isVisible());

        // Shown again: the same window, the same text and label.
        QCOMPARE(VorletAppDelegate::shared().showWindow(VorletAppDelegate::Slot::OpenIPFSResourceWindow, make), window);
        QCOMPARE(field->text(), cidV1);
        QCOMPARE(window->form()->detectedType(), u"CIDv1"_s);

        // An empty field opens the gateway's /ipns/; text the address cannot hold opens nothing.
        field->clear();
        window->findChild<QPushButton *>()->click();
        QCOMPARE(opened.last(), QUrl(u"http://127.0.0.1:18185/ipns/"_s));
        window->show();
        field->setText(u" "_s + cidV0);
        window->findChild<QPushButton *>()->click();
        QCOMPARE(opened.size(), 2);
        QVERIFY(!window->isVisible());
        VorletAppDelegate::shared().setWindow(VorletAppDelegate::Slot::OpenIPFSResourceWindow, nullptr);
        Vorlet::Views::DesktopOpener::setOpener({});
    }
};

QTEST_MAIN(TestIPFSOpenView)
#include "tst_ipfsopenview.moc"
