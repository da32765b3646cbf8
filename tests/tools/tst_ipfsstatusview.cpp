// The status panel on a node state whose API is a canned loopback server: rows, traffic box,
// the window button and window, the sidebar's popover flag, and the switch.
#include "screenshot.h"

#include <ipfs/stubnodeapi.h>

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <platform/jsonsettings.h>
#include <tools/ipfsstatusview.h>
#include <tools/ipfsstatuswindow.h>
#include <tools/ipfsstatuswindowmanager.h>
#include <tools/ipfstrafficchartview.h>
#include <tools/ipfstrafficview.h>
#include <tools/toggleswitch.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/desktopopener.h>

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorlet::Tools;
using Vorlet::Ipfs::IPFSBandwidth;
using Vorlet::Ipfs::IPFSDaemon;
using Vorlet::Ipfs::IPFSState;

// Wants the whole text of a label, not a part. isVisibleTo() leaves out labels hidden within the
// panel, so rows of another state do not count.
static bool showsText(QWidget *root, const QString &text)
{
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && label->text() == text)
            return true;
    return false;
}

class TestIPFSStatusView final : public QObject
{
    Q_OBJECT

    std::optional<StubNodeApi> m_stub;
    // Optional so that init() can build a new one for each test; the state refers to it and must
    // be destroyed first.
    std::optional<IPFSDaemon> m_daemon;
    std::optional<IPFSState> m_state;

    // Sets whether the node counts as online by the stub's answer for /webui, then refreshes the
    // state and confirms it. A failed check returns from this helper only, and the calling test
    // runs on.
    void goOnline(bool online)
    {
        m_stub->answer("/webui", {online ? 200 : 500, "<html></html>"});
        QCoro::waitFor(m_state->updateOnlineStatus());
        QCOMPARE(m_state->online(), online);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the settings format is installed, so that the standard paths already point to
        // the test locations.
        QStandardPaths::setTestModeEnabled(true);
        Vorlet::installSettingsFormat();
        Vorlet::Views::AppPalette::apply(*qApp);
    }
    void init()
    {
        m_stub.emplace();
        m_daemon.emplace();
        m_state.emplace(*m_daemon);
        // The API port is the stub's, so the state's requests reach the canned answers; 18186 is
        // the gateway port that the link is checked against later.
        m_daemon->usePorts(4001, m_stub->port(), 18186);
        m_stub->answer("/api/v0/id", {200, R"({"ID":"12D3KooWx","PublicKey":"CAES","Addresses":null})"_ba});
        m_stub->answer("/api/v0/version", {200, R"({"Version":"0.15.0","Repo":"12","System":"amd64/linux"})"_ba});
        // Three entries, which the panel must show as a peer count of 3.
        m_stub->answer("/api/v0/swarm/peers", {200, R"({"Peers":[{"Peer":"a"},{"Peer":"b"},{"Peer":"c"}]})"_ba});
    }
    void cleanup()
    {
        // Reverse order of creation: the state uses the daemon, and the stub stays up until
        // neither can call it.
        m_state.reset();
        m_daemon.reset();
        m_stub.reset();
    }

    void onlinePanel()
    {
        goOnline(true);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Forty samples five seconds apart, from 195 seconds ago up to now. The totals grow
        // steadily to 471,000 in and 220,000 out at i = 39, while the remainders make the rates
        // jump so that the chart has a shape.
        for (int i = 0; i < 40; ++i)
            m_state->addBandwidthSample(IPFSBandwidth{120'000 + 9000LL * i, 64'000 + 4000LL * i,
                                                      2000.0 + 1500 * ((i * 7) % 11), 900.0 + 700 * ((i * 5) % 9)},
                                        now - 5 * (39 - i));
        IPFSStatusView panel(*m_state, *m_daemon);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(showsText(&panel, u"Online"_s));
        QVERIFY(showsText(&panel, u"3"_s)); // peers
        QVERIFY(showsText(&panel, u"0.15.0"_s));
        auto *traffic = panel.findChild<IPFSTrafficView *>();
        QVERIFY(!traffic->showsOffline());
        // The last sample's totals in units of 1000 bytes.
        QCOMPARE(traffic->totalsText(), u"Total In: 471.0 kB Out: 220.0 kB"_s);
        QTRY_COMPARE(traffic->chart()->items().size(), 40);
        QVERIFY(panel.isDaemonOnline());
        saveScreenshot(&panel, u"status-panel"_s);

        // The gateway link opens the gateway.
        QList<QUrl> opened;
        Vorlet::Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        // Taken by position: a label added before the gateway's in the panel shifts this index.
        auto *gateway = panel.findChildren<QLabel *>().at(1);
        // Emitted directly, so the test does not depend on where the link is drawn.
        Q_EMIT gateway->linkActivated(m_state->getGateway());
        QCOMPARE(opened, QList<QUrl>{QUrl(u"http://127.0.0.1:18186"_s)});
        Vorlet::Views::DesktopOpener::setOpener({});
    }

    void windowButton()
    {
        // As the sidebar's popover shows it.
        m_state->setShowingStatus(true);
        // Stands in for the sidebar's popover; it shares m_state with the window opened below, and
        // that is how each learns of the other.
        IPFSStatusView popover(*m_state, *m_daemon);
        popover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popover));
        auto *button = popover.findChild<QToolButton *>();
        // Visible as long as no status window is open.
        QVERIFY(button->isVisible());
        IPFSStatusWindowManager manager(*m_state, *m_daemon);
        IPFSStatusWindow *window = manager.showStatusWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), u"IPFS Status"_s);
        QCOMPARE(window->size(), QSize(280, 280));
        // Showing the window closes the popover and hides the button in every panel.
        QTRY_VERIFY(!m_state->isShowingStatus());
        QTRY_VERIFY(m_state->isShowingStatusWindow());
        QVERIFY(!window->panel()->findChild<QToolButton *>()->isVisible());
        QVERIFY(!button->isVisible());
        saveScreenshot(window, u"status-window"_s);
        QCOMPARE(manager.showStatusWindow(), window); // one window
        window->close();
        QTRY_VERIFY(!m_state->isShowingStatusWindow());
        // Closing only hides it, so the manager still returns the same object.
        QCOMPARE(manager.window(), window); // kept for the next showing
    }

    void origin()
    {
        // An origin of (0, 0) stands for none kept, and the window is centred: (1440 - 280) / 2 =
        // 580 and (900 - 280) / 2 = 310.
        QCOMPARE(IPFSStatusWindow::initialOrigin({0, 0}, {1440, 900}), QPoint(580, 310));
        // One zero coordinate is not enough for that; the point is used as it is.
        QCOMPARE(IPFSStatusWindow::initialOrigin({0, 5}, {1440, 900}), QPoint(0, 5));
        QSettings().setValue(QLatin1String(IPFSStatusWindowManager::lastOriginKey), QPoint(30, 40));
        QCOMPARE(IPFSStatusWindowManager::lastWindowOrigin(), QPoint(30, 40));
        // A stored value that is no point reads as (0, 0), which initialOrigin() then turns into
        // the centred place.
        QSettings().setValue(QLatin1String(IPFSStatusWindowManager::lastOriginKey), u"30,40"_s);
        QCOMPARE(IPFSStatusWindowManager::lastWindowOrigin(), QPoint(0, 0));
        QSettings().remove(QLatin1String(IPFSStatusWindowManager::lastOriginKey));
    }

    // Two panels (the window's and the popover's) show one node: a switch flipped in one moves
    // in the other, and a launch that fails shows its reason in both.
    void everyPanelFollowsTheOneNode()
    {
        goOnline(true);
        IPFSStatusView window(*m_state, *m_daemon);
        IPFSStatusView popover(*m_state, *m_daemon);
        window.show();
        popover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popover));
        QVERIFY(window.findChild<ToggleSwitch *>()->isChecked());
        QVERIFY(popover.findChild<ToggleSwitch *>()->isChecked());

        // Changed before the click, so that the node is found gone once the switch has acted.
        m_stub->answer("/webui", {500, ""});
        // The spy must exist before the click, or a quick switchDone would be missed.
        QSignalSpy off(&window, &IPFSStatusView::switchDone);
        QTest::mouseClick(window.findChild<ToggleSwitch *>(), Qt::LeftButton);
        QVERIFY(off.wait(30'000));
        // The popover was not touched: it follows the shared state.
        QVERIFY(!popover.findChild<ToggleSwitch *>()->isChecked());
        QVERIFY(!popover.isDaemonOnline());
        QVERIFY(showsText(&popover, u"Offline"_s));

        // The node cannot start here (no node program): the switch goes back and says why.
        QSignalSpy on(&popover, &IPFSStatusView::switchDone);
        // Clicked in the popover this time, so that the change has to travel the other way.
        QTest::mouseClick(popover.findChild<ToggleSwitch *>(), Qt::LeftButton);
        QVERIFY(on.wait(30'000));
        const QString reason = m_state->reasonIPFSNotRunning();
        QVERIFY(!reason.isEmpty());
        for (IPFSStatusView *panel : {&window, &popover}) {
            QVERIFY(!panel->findChild<ToggleSwitch *>()->isChecked());
            // The reason takes the place of the traffic figures, in the panel that was clicked and
            // in the other one.
            QCOMPARE(panel->findChild<QLabel *>(u"trafficOffline"_s)->text(), reason);
        }
        saveScreenshot(&popover, u"status-panel-cannot-start"_s);
        // The clicks store the user's choice, which must not reach the tests that follow.
        QSettings().remove(QLatin1String(IPFSState::lastUserLaunchStateKey));
    }

    void switchingOffIsRemembered()
    {
        goOnline(true);
        IPFSStatusView panel(*m_state, *m_daemon);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        m_stub->answer("/webui", {500, ""}); // the node is gone once it has been shut down
        QSignalSpy done(&panel, &IPFSStatusView::switchDone);
        QTest::mouseClick(panel.findChild<ToggleSwitch *>(), Qt::LeftButton);
        QVERIFY(done.wait(30'000));
        QVERIFY(!m_state->online());
        QVERIFY(showsText(&panel, u"Offline"_s));
        QVERIFY(panel.findChild<IPFSTrafficView *>()->showsOffline());
        // A missing key would give an invalid variant, so this shows that false was really written
        // and not merely assumed.
        QCOMPARE(QSettings().value(QLatin1String(IPFSState::lastUserLaunchStateKey)), QVariant(false));
        saveScreenshot(&panel, u"status-panel-offline"_s);
        QSettings().remove(QLatin1String(IPFSState::lastUserLaunchStateKey));
    }
};

QTEST_MAIN(TestIPFSStatusView)
#include "tst_ipfsstatusview.moc"
