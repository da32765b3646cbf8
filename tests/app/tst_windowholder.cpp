#include <app/vorletappdelegate.h>
#include <app/vorletupdater.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using Vorlet::App::VorletAppDelegate;

// The holder of the tool windows: one window per slot, shown again when asked for twice; a
// slot that forgets its window on close builds a new one next time.
class TestWindowHolder final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showingTwiceReusesTheWindow()
    {
        VorletAppDelegate holder;
        int made = 0;
        const auto make = [&made]() -> QWidget * {
            ++made;
            return new QWidget;
        };
        QWidget *first = holder.showWindow(VorletAppDelegate::Slot::PublishedFoldersDashboard, make);
        QWidget *second = holder.showWindow(VorletAppDelegate::Slot::PublishedFoldersDashboard, make);
        QCOMPARE(first, second);
        QCOMPARE(made, 1);
        first->close(); // the dashboard keeps its window after closing
        QCoreApplication::processEvents();
        QCOMPARE(holder.showWindow(VorletAppDelegate::Slot::PublishedFoldersDashboard, make), first);
        QCOMPARE(made, 1);
    }

    void aForgettingSlotBuildsANewWindowAfterClosing()
    {
        VorletAppDelegate holder;
        holder.forgetOnClose(VorletAppDelegate::Slot::DownloadsWindow);
        int made = 0;
        const auto make = [&made]() -> QWidget * {
            ++made;
            return new QWidget;
        };
        QWidget *downloads = holder.showWindow(VorletAppDelegate::Slot::DownloadsWindow, make);
        QWidget *templates = holder.showWindow(VorletAppDelegate::Slot::TemplateWindow, make);
        templates->close(); // a window of another slot closing changes nothing here
        QCoreApplication::processEvents();
        QCOMPARE(holder.window(VorletAppDelegate::Slot::DownloadsWindow), downloads);
        downloads->close();
        QTRY_VERIFY(!holder.window(VorletAppDelegate::Slot::DownloadsWindow));
        QVERIFY(holder.showWindow(VorletAppDelegate::Slot::DownloadsWindow, make));
        QCOMPARE(made, 3);
    }

    void sharedHolderIsOne()
    {
        QCOMPARE(&VorletAppDelegate::shared(), &VorletAppDelegate::shared());
    }

    void versionString()
    {
        QCoreApplication::setApplicationVersion(u"2.3"_s);
        QCOMPARE(Vorlet::App::VorletUpdater::appVersionString(), u"2.3"_s);
        QVERIFY(!Vorlet::App::VorletUpdater::shared().canCheckForUpdates());
    }
};

QTEST_MAIN(TestWindowHolder)
#include "tst_windowholder.moc"
