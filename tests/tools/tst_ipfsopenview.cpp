// "Open IPFS Resource": what the form recognises, what it opens through the gateway, and that
// the window comes back with its text.
#include "screenshot.h"
#include "../ipfs/heldports.h"

#include <folders/nodesession.h>

#include <app/appcommands.h>
#include <app/vorletappdelegate.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <tools/ipfsopenview.h>
#include <tools/ipfsresourceaddress.h>
#include <tools/ipfsopenwindow.h>
#include <views/widgets/desktopopener.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Tools;

// One sample of each kind of identifier; the rows below expect the form to call them IPNS, CIDv1
// and CIDv0.
static const QString ipnsKey = u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s;
static const QString cidV1 = u"bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi"_s;
static const QString cidV0 = u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s;

// The test functions share one running node and run in the order they are declared. Those that
// stop it must have it running again at their end, or the next one starts from the wrong state.
class TestIPFSOpenView final : public QObject
{
    Q_OBJECT

    NodeSession m_node;

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here skips all the test functions, as each window needs the state of this
        // node.
        QVERIFY(m_node.start());
        Vorlet::Views::AppPalette::apply(*qApp);
    }
    void cleanupTestCase() { m_node.finish(); }
    // Each form a user may paste: the kind shown, and the gateway path opened (empty: refused,
    // with a reason).
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        // For a refused text the expected type is a single space, not an empty string.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");
        QTest::newRow("ipns-key") << ipnsKey << u"IPNS"_s << u"/ipns/"_s + ipnsKey;
        // What follows the identifier is kept and goes into the gateway path unchanged.
        QTest::newRow("ipns-url-with-page") << u"ipns://"_s + ipnsKey + u"/about.html"_s << u"IPNS"_s
                                            << u"/ipns/"_s + ipnsKey + u"/about.html"_s;
        QTest::newRow("ipfs-url") << u"ipfs://"_s + cidV1 << u"CIDv1"_s << u"/ipfs/"_s + cidV1;
        QTest::newRow("ipfs-path") << u"/ipfs/"_s + cidV0 + u"/a/b.png"_s << u"CIDv0"_s
                                   << u"/ipfs/"_s + cidV0 + u"/a/b.png"_s;
        QTest::newRow("ipns-path-domain") << u"/ipns/docs.ipfs.tech/"_s << u"DNSLink"_s << u"/ipns/docs.ipfs.tech/"_s;
        // The host of the pasted gateway is dropped, while path and query are kept, so the content
        // opens through the user's own node.
        QTest::newRow("path-gateway") << u"https://gateway.example/ipfs/"_s + cidV1 + u"/index.html?x=1"_s
                                      << u"CIDv1"_s << u"/ipfs/"_s + cidV1 + u"/index.html?x=1"_s;
        QTest::newRow("local-gateway") << u"http://127.0.0.1:18181/ipns/"_s + ipnsKey << u"IPNS"_s << u"/ipns/"_s + ipnsKey;
        // Here the identifier is the first label of the host and the namespace the second:
        // <cid>.ipfs.dweb.link/style.css becomes /ipfs/<cid>/style.css.
        QTest::newRow("subdomain-gateway") << u"https://"_s + cidV1 + u".ipfs.dweb.link/style.css"_s << u"CIDv1"_s
                                           << u"/ipfs/"_s + cidV1 + u"/style.css"_s;
        // In a host label a single hyphen stands for a dot and a double one for a hyphen, so
        // en-wikipedia--on--ipfs-org gives en.wikipedia-on-ipfs.org.
        QTest::newRow("subdomain-dnslink") << u"https://en-wikipedia--on--ipfs-org.ipns.dweb.link/"_s << u"DNSLink"_s
                                           << u"/ipns/en.wikipedia-on-ipfs.org/"_s;
        // mid(4) cuts off "bafy" and "bafk" takes its place: a CIDv1 with a different content
        // codec must be recognised as well.
        QTest::newRow("raw-block-cid") << u"bafk"_s + cidV1.mid(4) << u"CIDv1"_s << u"/ipfs/bafk"_s + cidV1.mid(4);
        QTest::newRow("ens") << u"vitalik.eth"_s << u"ENS"_s << u"/ipns/vitalik.eth"_s;
        // Capitals do not prevent recognition, and the path keeps them as typed.
        QTest::newRow("ens-in-capitals") << u"VITALIK.ETH"_s << u"ENS"_s << u"/ipns/VITALIK.ETH"_s;
        // Spaces around the address are trimmed; one inside it, as in the next row, makes it
        // invalid.
        QTest::newRow("surrounding-spaces") << u"  "_s + cidV0 + u" "_s << u"CIDv0"_s << u"/ipfs/"_s + cidV0;
        QTest::newRow("inner-space") << u"my site.eth"_s << u" "_s << QString();
        QTest::newRow("plain-word") << u"hello"_s << u" "_s << QString();
        // The namespace has to fit the identifier: a key that is valid under /ipns/ is refused
        // under /ipfs/.
        QTest::newRow("ipns-key-under-ipfs") << u"/ipfs/"_s + ipnsKey << u" "_s << QString();
        QTest::newRow("other-web-site") << u"https://example.com/page"_s << u" "_s << QString();
        // A valid CID does not help when the scheme is not one the form knows.
        QTest::newRow("other-scheme") << u"ftp://"_s + cidV1 << u" "_s << QString();
        QTest::newRow("empty") << QString() << u" "_s << QString();
        // Dot segments would lead the browser out of the content, to the node's API on that host.
        QTest::newRow("dot-dot-to-the-api") << u"/ipfs/"_s + cidV0 + u"/../../api/v0/shutdown"_s << u" "_s << QString();
        // Percent-encoded dots count as dots in either letter case, because a browser treats
        // %2e%2E as a parent segment too.
        QTest::newRow("encoded-dot-dot") << u"ipns://"_s + ipnsKey + u"/%2e%2E/%2e%2e/api/v0/shutdown"_s << u" "_s << QString();
        // The text holds single backslashes, which browsers read as slashes in http addresses, so
        // a\..\.. climbs like a/../.. does.
        QTest::newRow("backslash-dot-dot") << u"ipfs://"_s + cidV1 + u"/a\\..\\..\\api"_s << u" "_s << QString();
        QTest::newRow("dot-segment") << u"/ipfs/"_s + cidV0 + u"/./index.html"_s << u" "_s << QString();
        QTest::newRow("gateway-dot-dot") << u"http://127.0.0.1:8080/ipfs/"_s + cidV1 + u"/../../webui"_s << u" "_s << QString();
        // Only a whole segment of one or two dots is refused; longer names that merely contain
        // dots pass.
        QTest::newRow("dots-inside-a-name") << u"/ipfs/"_s + cidV0 + u"/..hidden/a..b"_s << u"CIDv0"_s
                                            << u"/ipfs/"_s + cidV0 + u"/..hidden/a..b"_s;
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QString, path);
        // The label and the parser are asked separately about the same text, so what the form
        // shows and what it opens cannot drift apart.
        QCOMPARE(IPFSOpenView::detectType(text), type);
        const IPFSResourceAddress address = IPFSResourceAddress::parse(text);
        // Validity is derived from the expected path, so a row with an empty path must be refused
        // and must also give a reason.
        QCOMPARE(address.isValid(), !path.isEmpty());
        if (address.isValid())
            QCOMPARE(address.contentPath(), path);
        else
            QVERIFY(!address.problem.isEmpty());
    }

    void openThroughTheMenuCommand()
    {
        QList<QUrl> opened;
        // Records addresses instead of starting a browser. The opener is global and refers to the
        // local list, so it is replaced at the end of the test, before the list is gone.
        Vorlet::Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        Vorlet::Ipfs::IPFSState &state = *m_node.state;
        // Read from the state rather than written out, since the node may choose another port.
        const QString gateway = state.getGateway();
        using Vorlet::App::VorletAppDelegate;
        // The same factory is passed again for the second showing, where the delegate must return
        // the first window instead of a new one.
        const auto make = [&state] { return new IPFSOpenWindow(state); };
        auto *window = qobject_cast<IPFSOpenWindow *>(
            VorletAppDelegate::shared().showWindow(VorletAppDelegate::Slot::OpenIPFSResourceWindow, make));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), u"Open IPFS Resource"_s);
        auto *field = window->findChild<QLineEdit *>();
        QTest::keyClicks(field, u"ipns://"_s + ipnsKey + u"/about.html"_s);
        // Checked before Return: the type follows the typing and does not wait for the address to
        // be opened.
        QCOMPARE(window->form()->detectedType(), u"IPNS"_s);
        saveScreenshot(window, u"open-resource"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(opened, QList<QUrl>{QUrl(gateway + u"/ipns/"_s + ipnsKey + u"/about.html"_s)});
        QVERIFY(!window->isVisible());

        // Shown again: the same window and text, selected, so typing starts afresh.
        QCOMPARE(VorletAppDelegate::shared().showWindow(VorletAppDelegate::Slot::OpenIPFSResourceWindow, make), window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The selection may come a moment after the window is exposed, and typing before that
        // would add to the old text instead of replacing it.
        QTRY_COMPARE(field->selectedText(), u"ipns://"_s + ipnsKey + u"/about.html"_s);
        QTest::keyClicks(field, cidV1);
        QCOMPARE(field->text(), cidV1);
        QCOMPARE(window->form()->detectedType(), u"CIDv1"_s);
        // The button must open the address just as Return did.
        window->findChild<QPushButton *>()->click();
        QCOMPARE(opened.last(), QUrl(gateway + u"/ipfs/"_s + cidV1));

        // Text that names nothing opens nothing: the window stays and says why.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::keyClicks(field, u"my site"_s);
        QTest::keyClick(field, Qt::Key_Return);
        // Still the two from before, one opened by Return and one by the button.
        QCOMPARE(opened.size(), 2);
        QVERIFY(window->isVisible());
        // The line that shows the type also carries the reason for a refusal.
        QCOMPARE(window->form()->detectedType(), u"An IPFS address has no spaces."_s);
        // Just "my site" shows that the typing replaced the old CID, and that the refused text is
        // selected for another try.
        QCOMPARE(field->selectedText(), u"my site"_s);
        saveScreenshot(window, u"open-resource-refused"_s);
        field->clear();
        window->findChild<QPushButton *>()->click();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(window->form()->detectedType(), u"Type a CID, an IPNS name or an ENS name."_s);

        // Its frame is kept for the next window.
        window->move(window->pos() + QPoint(40, 30));
        // Read back after the move, because the window system may not place the window exactly
        // where it was asked to.
        const QPoint moved = window->pos();
        window->close();
        // Built directly, not through the delegate, which would return the window it already has.
        IPFSOpenWindow next(state);
        // Allows a few pixels of difference: 4 across and 4 down passes, 5 and 4 does not.
        QVERIFY2((next.pos() - moved).manhattanLength() <= 8, qPrintable(u"%1,%2"_s.arg(next.pos().x()).arg(next.pos().y())));
        // The delegate is shared by the whole process, so its slot is emptied of a window tied to
        // this test's node state.
        VorletAppDelegate::shared().setWindow(VorletAppDelegate::Slot::OpenIPFSResourceWindow, nullptr);
        Vorlet::Views::DesktopOpener::setOpener({});
    }

    // With the node switched off by the user nothing is handed to the browser: the window says
    // so and offers to start the node, which then opens the address.
    void nodeSwitchedOff()
    {
        QList<QUrl> opened;
        Vorlet::Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        // This stored false is what marks the node as switched off by the user; without the key
        // the form gives another message and no start button, as the next test checks.
        QSettings().setValue(QLatin1String(Vorlet::Ipfs::IPFSState::lastUserLaunchStateKey), false);
        QVERIFY(m_node.stop());
        IPFSOpenWindow window(*m_node.state);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *field = window.findChild<QLineEdit *>();
        QTest::keyClicks(field, cidV0);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(opened.isEmpty());
        QVERIFY(window.isVisible());
        QCOMPARE(window.form()->detectedType(), u"The IPFS node is switched off."_s);
        QPushButton *start = window.form()->startNodeButton();
        QVERIFY(start->isVisible());
        saveScreenshot(&window, u"open-resource-node-off"_s);

        start->click();
        // The refused address is remembered, not typed again: the list must hold it exactly once
        // when the node is up.
        QTRY_COMPARE_WITH_TIMEOUT(opened, QList<QUrl>{QUrl(m_node.state->getGateway() + u"/ipfs/"_s + cidV0)}, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_node.state->online(), 10000);
        // Starting from this window also counts as the user's say, so the stored choice turns to
        // true.
        QVERIFY(QSettings().value(QLatin1String(Vorlet::Ipfs::IPFSState::lastUserLaunchStateKey)).toBool());
        QVERIFY(!window.isVisible());
        QVERIFY(!start->isVisible());
        Vorlet::Views::DesktopOpener::setOpener({});
    }

    // The node down without the user's say (stopped, on its way up, or failed and waiting for
    // its next try): nothing is handed to the browser, and the window says why.
    void nodeDownNotSwitchedOff_data()
    {
        QTest::addColumn<QString>("down");
        QTest::addColumn<QString>("says");
        QTest::newRow("stopped") << u"stopped"_s << u"The IPFS node is not running."_s;
        QTest::newRow("starting") << u"starting"_s << u"The IPFS node is starting."_s;
        QTest::newRow("failed-and-retrying") << u"failed"_s << u"Trying again at "_s;
    }
    void nodeDownNotSwitchedOff()
    {
        QFETCH(QString, down);
        QFETCH(QString, says);
        QList<QUrl> opened;
        Vorlet::Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        // With no stored choice the node counts as down for some other reason, unlike in the test
        // above.
        QSettings().remove(QLatin1String(Vorlet::Ipfs::IPFSState::lastUserLaunchStateKey));
        Vorlet::Ipfs::IPFSState &state = *m_node.state;
        QVERIFY(m_node.stop());
        QTcpServer holder; // the gateway's port, taken while the node starts: it cannot
        // Declared outside the branch so that the ports stay taken until the window has been
        // checked.
        HeldPorts held;
        if (down == u"starting"_s) {
            // The launch call returns while the node is still coming up; isOperating() confirms
            // that this moment has been caught.
            QVERIFY(QCoro::waitFor(state.launchNode()));
            QVERIFY(state.isOperating());
        } else if (down == u"failed"_s) {
            // An hour's delay keeps the next try from happening while the window is being checked.
            state.setRetryDelays({std::chrono::hours(1)});
            // Possible only because the node was stopped above and has let go of its gateway port.
            QVERIFY(holder.listen(QHostAddress::LocalHost, quint16(QUrl(state.getGateway()).port())));
            // A taken port alone is chosen anew from its range: the whole range is taken too.
            held = holdWholeRange(Vorlet::Ipfs::NodePortRanges{}.gateway);
            (void)QCoro::waitFor(state.launchNode());
            // A scheduled next attempt is the sign that the launch has failed and the state is now
            // waiting.
            QTRY_VERIFY_WITH_TIMEOUT(state.nextLaunchAttempt().has_value(), 20000);
        }
        IPFSOpenWindow window(state);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *field = window.findChild<QLineEdit *>();
        QTest::keyClicks(field, cidV0);
        QTest::keyClick(field, Qt::Key_Return);
        // In the starting case the node could win the race; this tells such a run apart from a
        // wrong refusal.
        QVERIFY2(!state.online(), "the node came online before the address was opened");
        QCOMPARE(opened, QList<QUrl>());
        QVERIFY(window.isVisible());
        const QString text = window.form()->detectedType();
        // Compared by part, since the retry message goes on with a time that is not known in
        // advance.
        QVERIFY2(text.contains(says), qPrintable(text));
        // The node's own reason is a sentence already: not wrapped in a second one.
        QVERIFY2(text.count(u"The IPFS node"_s) == 1, qPrintable(text));
        // Starting is offered only when the user switched the node off, not while it is stopped,
        // starting or retrying.
        QVERIFY(!window.form()->startNodeButton()->isVisible());
        if (down == u"failed"_s)
            saveScreenshot(&window, u"open-resource-node-failed"_s);

        // Up again for what follows.
        holder.close();
        // All held ports must be free before the launch below, or the node fails again on its
        // gateway.
        held.servers.clear();
        // Here a launch is already under way, so it is waited for; a second one is made only in
        // the other cases.
        if (down == u"starting"_s)
            QTRY_VERIFY_WITH_TIMEOUT(state.online() && !state.isOperating(), 30000);
        else
            QVERIFY(m_node.launch());
        Vorlet::Views::DesktopOpener::setOpener({});
    }
};

QTEST_MAIN(TestIPFSOpenView)
#include "tst_ipfsopenview.moc"
