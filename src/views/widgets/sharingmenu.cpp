/*
 * Offers a link for copying or for sending in a mail. show() blocks in a popup menu and acts on
 * the chosen entry; its mail entry goes through sendByEmail(), which can also be called alone.
 * That one hands a mailto address to the desktop and supplies the callback that raises an alert.
 */
#include "sharingmenu.h"

#include "desktopopener.h"
#include "symbolicons.h"
#include "tr.h"
#include "warningalert.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QUrlQuery>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace Vorlet::Views::SharingMenu {

void show(QWidget *anchor, const QUrl &item)
{
    // Copying the link first, then mail.
    QMenu menu(anchor);
    QAction *copy = menu.addAction(SymbolIcons::icon(u"link"_s), Tr::tr("Copy Link"));
    QAction *mail = menu.addAction(SymbolIcons::icon(u"envelope"_s), Tr::tr("Send by Email"));
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    QAction *chosen = menu.exec(at);
    // exec() returns null when the menu is dismissed, which matches neither action, so nothing
    // happens.
    if (chosen == copy) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(item.toString(QUrl::FullyEncoded));
    } else if (chosen == mail) {
        sendByEmail(item, anchor);
    }
}

void sendByEmail(const QUrl &item, QWidget *parent)
{
    QUrl mailto(u"mailto:"_s);
    QUrlQuery query;
    query.addQueryItem(u"body"_s, item.toString(QUrl::FullyEncoded));
    mailto.setQuery(query);
    // Without a parent the application object serves as context, so the opener gets one in either
    // case.
    QObject *context = parent ? static_cast<QObject *>(parent) : qApp;
    // The QPointer turns null if the widget is destroyed before the callback runs; the alert is
    // then given no parent window.
    DesktopOpener::open(mailto, context, [parent = QPointer<QWidget>(parent)] {
        QMessageBox *box = showWarningAlert(parent ? parent->window() : nullptr, Tr::tr("No Email Application"),
                                            Tr::tr("No program on this computer answered to send the link by email. "
                                                   "Copy the link and paste it into a message instead."));
        box->setObjectName(u"noMailApplication"_s);
    });
}

} // namespace Vorlet::Views::SharingMenu
