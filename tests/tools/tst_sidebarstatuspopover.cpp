// The sidebar's node status bar opens the status panel the application wires, on the sidebar's
// own node state, and Escape closes it again; both say what the real node is: running with no
// peer, or stopped with none.
#include <app/shellfixture.h>
#include <publish/launcheddaemon.h>

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <tools/ipfsstatusview.h>
#include <tools/ipfstrafficview.h>
#include <views/appsidebarview.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

using namespace ShellTest;
using Vorlet::Tools::IPFSStatusView;
using Vorlet::Views::AppSidebarView;

class TestSidebarStatusPopover final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
    }

    void clickOpensAndEscapeClosesThePanel()
    {
        clearLibrary();
        auto store = loadedStore();
        // A node state of the test's own, which launches no node.
        Ipfs::IPFSDaemon daemon;
        Ipfs::IPFSState state(daemon);
        AppSidebarView sidebar(*store, &state, App::composeSidebarServices(*store));
        sidebar.resize(240, 480);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QCOMPARE(sidebar.statusText()->text(), u"Offline"_s);
        // A node that cannot start says so on the bar; the panel it opens says why.
        state.setReasonIPFSNotRunning(u"The IPFS repository could not be created: disk full"_s);
        QCOMPARE(sidebar.statusText()->text(), u"Not Running"_s);
        QCOMPARE(sidebar.statusBar()->toolTip(), u"The IPFS repository could not be created: disk full"_s);

        QTest::mouseClick(sidebar.statusBar(), Qt::LeftButton);
        QTRY_VERIFY(state.isShowingStatus());
        QPointer<IPFSStatusView> panel;
        QTRY_VERIFY((panel = sidebar.findChild<IPFSStatusView *>()) && panel->isVisible());
        QWidget *popover = panel->window();
        QVERIFY(popover != &sidebar);
        QCOMPARE(popover->windowType(), Qt::Popup);
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        // Its rows, the traffic box and the switch set where the node is: offline.
        QStringList rows;
        for (QLabel *label : panel->findChildren<QLabel *>())
            if (label->isVisibleTo(panel))
                rows.append(label->text());
        for (const QString &row : {u"Local Gateway"_s, u"Repo Size"_s, u"Peers"_s, u"IPFS Version"_s, u"Offline"_s})
            QVERIFY2(rows.contains(row), qPrintable(row));
        QVERIFY(panel->findChild<Tools::IPFSTrafficView *>()->isVisible());
        QVERIFY(!panel->isDaemonOnline());
        QCOMPARE(panel->findChild<QLabel *>(u"trafficOffline"_s)->text(),
                 u"The IPFS repository could not be created: disk full"_s);

        QTest::keyClick(popover, Qt::Key_Escape);
        QTRY_VERIFY(!panel);
        QTRY_VERIFY(!state.isShowingStatus());
        QVERIFY(!sidebar.findChild<IPFSStatusView *>());

        // And the bar opens it again.
        QTest::mouseClick(sidebar.statusBar(), Qt::LeftButton);
        QTRY_VERIFY((panel = sidebar.findChild<IPFSStatusView *>()) && panel->isVisible());
        QTest::keyClick(panel->window(), Qt::Key_Escape);
        QTRY_VERIFY(!panel);
        QTRY_VERIFY(!state.isShowingStatus());
    }

    // A node with no bootstrap peers runs alone: the bar and the panel say it has no peers
    // rather than a bare "Online"; stopped, the panel counts 0 peers rather than nothing.
    void nodeWithoutPeersSaysSo()
    {
        clearLibrary();
        auto store = loadedStore();
        LaunchedDaemon node;
        const QString launched = node.launch();
        QVERIFY2(launched.isEmpty(), qPrintable(launched));
        QVERIFY(node.state->serverInfo());
        QCOMPARE(node.state->serverInfo()->ipfsPeerCount, 0);
        AppSidebarView sidebar(*store, &*node.state, App::composeSidebarServices(*store));
        sidebar.resize(240, 480);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QCOMPARE(sidebar.statusText()->text(), u"Online, no peers"_s);
        QVERIFY(sidebar.statusBar()->toolTip().contains(u"connected to no other peer"_s));

        QTest::mouseClick(sidebar.statusBar(), Qt::LeftButton);
        QPointer<IPFSStatusView> panel;
        QTRY_VERIFY((panel = sidebar.findChild<IPFSStatusView *>()) && panel->isVisible());
        const auto shown = [&panel] {
            QStringList texts;
            for (QLabel *label : panel->findChildren<QLabel *>())
                if (label->isVisibleTo(panel))
                    texts.append(label->text());
            return texts;
        };
        QVERIFY2(shown().contains(u"Online, no peers"_s), qPrintable(shown().join(u'|')));
        QVERIFY2(shown().contains(u"0"_s), qPrintable(shown().join(u'|')));

        node.stop();
        QCOMPARE(sidebar.statusText()->text(), u"Offline"_s);
        QVERIFY2(shown().contains(u"Offline"_s), qPrintable(shown().join(u'|')));
        // The Peers row's value, the label after its name.
        const QList<QLabel *> labels = panel->findChildren<QLabel *>();
        const auto peersName = std::find_if(labels.begin(), labels.end(),
                                            [](QLabel *label) { return label->text() == u"Peers"_s; });
        QVERIFY(peersName != labels.end());
        QCOMPARE((*(peersName + 1))->text(), u"0"_s);
        QTest::keyClick(panel->window(), Qt::Key_Escape);
        QTRY_VERIFY(!panel);
    }
};

QTEST_MAIN(TestSidebarStatusPopover)
#include "tst_sidebarstatuspopover.moc"
