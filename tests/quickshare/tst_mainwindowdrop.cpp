// The drop on the application's main window as the user meets it: the composer comes up as a
// sheet with the dropped picture, and goes again with Escape.

#include <app/shellfixture.h>

#include <app/appcontentview.h>
#include <app/appmainwindow.h>
#include <writer/quickshare/vorletquickshareview.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ShellTest;

class TestMainWindowDrop final : public QObject
{
    Q_OBJECT

private:
    static Vorlet::Writer::VorletQuickShareView *openComposer()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible()) {
                if (auto *composer = dialog->findChild<Vorlet::Writer::VorletQuickShareView *>())
                    return composer;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        QStandardPaths::setTestModeEnabled(true);
    }

    void dropOpensTheComposerSheet()
    {
        clearLibrary();
        writeOwnSite(u"Harbour Log"_s, sampleIPNS(3), 1);
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTemporaryDir files;
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(files.filePath(u"boats.png"_s)));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(files.filePath(u"boats.png"_s))});
        Vorlet::App::AppContentView &content = *window.content();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&content, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&content, &drop);

        QTRY_VERIFY(openComposer());
        Vorlet::Writer::VorletQuickShareView *composer = openComposer();
        QCOMPARE(composer->titleField()->text(), u"boats.png"_s);
        QVERIFY(composer->postButton()->isEnabled()); // the only site is the target
        QVERIFY(shell.store->isQuickSharing());

        composer->cancel(); // a picture and its title: asked about first
        QMessageBox *question = nullptr;
        QTRY_VERIFY((question = composer->findChild<QMessageBox *>(
                         QString::fromLatin1(Vorlet::Writer::VorletQuickShareView::discardQuestionName))));
        for (QAbstractButton *choice : question->buttons()) {
            if (ShellTest::shownText(choice->text()) == u"Discard"_s)
                choice->click();
        }
        QTRY_VERIFY(!openComposer());
        QVERIFY(!shell.store->isQuickSharing());
    }
};

QTEST_MAIN(TestMainWindowDrop)
#include "tst_mainwindowdrop.moc"
