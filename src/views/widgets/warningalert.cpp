#include "warningalert.h"

#include "tr.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace Vorlet::Views {

QMessageBox *showWarningAlert(QWidget *parent, const QString &message, const QString &informative)
{
    auto *box = new QMessageBox(QMessageBox::Warning, alertWindowTitle(), message, QMessageBox::NoButton, parent);
    box->setInformativeText(informative);
    box->addButton(Tr::tr("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

QString alertWindowTitle()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Vorlet") : name;
}

} // namespace Vorlet::Views
