/*
 * Opens a warning box with open(), which returns at once; the returned pointer is good only until
 * the box closes, when WA_DeleteOnClose deletes it.
 */
#include "warningalert.h"

#include "tr.h"

#include <QMessageBox>

namespace Vorlet::Views {

QMessageBox *showWarningAlert(QWidget *parent, const QString &message, const QString &informative)
{
    auto *box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::NoButton, parent);
    box->setInformativeText(informative);
    box->addButton(Tr::tr("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

} // namespace Vorlet::Views
