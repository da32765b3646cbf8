#include "quitalertdialog.h"

#include <publish/vorletstatusmanager.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace Vorlet::Publish {

QuitAlertAnswer runQuitAlert(QWidget *parent, VorletStatusManager *status)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    // Work often hands on to more work (a send to its render, the render to its publish), with
    // a moment of nothing under way between them: the question closes once nothing has been under
    // way for a while.
    bool ended = false;
    QTimer settled;
    settled.setSingleShot(true);
    settled.setInterval(settleMilliseconds);
    if (status) {
        QObject::connect(status, &VorletStatusManager::isClearChanged, &box, [&settled](bool clear) {
            if (clear)
                settled.start();
            else
                settled.stop();
        });
        QObject::connect(&settled, &QTimer::timeout, &box, [&box, &ended, status] {
            if (!status->isClear())
                return;
            ended = true;
            box.done(QDialog::Accepted);
        });
    }
    box.setText(QuitAlertTexts::message());
    QPushButton *wait = box.addButton(QuitAlertTexts::waitButton(), QMessageBox::RejectRole);
    QPushButton *quit = box.addButton(QuitAlertTexts::quitAnywayButton(), QMessageBox::DestructiveRole);
    box.setDefaultButton(wait);
    box.exec();
    if (ended)
        return QuitAlertAnswer::WorkEnded;
    if (box.clickedButton() == wait)
        return QuitAlertAnswer::Wait;
    if (box.clickedButton() == quit)
        return QuitAlertAnswer::QuitAnyway;
    return QuitAlertAnswer::Other;
}

void requestQuitAttention()
{
    if (QWidget *window = QApplication::activeWindow())
        QApplication::alert(window);
    else if (!QApplication::topLevelWidgets().isEmpty())
        QApplication::alert(QApplication::topLevelWidgets().constFirst());
}

} // namespace Vorlet::Publish
