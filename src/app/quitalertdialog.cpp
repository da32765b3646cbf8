#include "quitalertdialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace Vorlet::Publish {

QuitAlertAnswer runQuitAlert(QWidget *parent)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Critical);
    box.setText(QuitAlertTexts::message());
    QPushButton *wait = box.addButton(QuitAlertTexts::waitButton(), QMessageBox::RejectRole);
    QPushButton *quit = box.addButton(QuitAlertTexts::quitAnywayButton(), QMessageBox::DestructiveRole);
    box.setDefaultButton(wait);
    box.exec();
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
