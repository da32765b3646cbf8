#include "quitalertdialog.h"

#include <publish/vorletstatusmanager.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace Vorlet::Publish {

QuitAlertAnswer runQuitAlert(QWidget *parent, VorletStatusManager *status)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    bool ended = false;
    if (status)
        QObject::connect(status, &VorletStatusManager::isClearChanged, &box, [&box, &ended](bool clear) {
            if (!clear)
                return;
            ended = true;
            box.done(QDialog::Accepted);
        });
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
