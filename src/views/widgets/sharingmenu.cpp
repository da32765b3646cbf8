#include "sharingmenu.h"

#include "desktopopener.h"
#include "symbolicons.h"
#include "tr.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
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
    if (chosen == copy) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(item.toString(QUrl::FullyEncoded));
    } else if (chosen == mail) {
        QUrl mailto(u"mailto:"_s);
        QUrlQuery query;
        query.addQueryItem(u"body"_s, item.toString(QUrl::FullyEncoded));
        mailto.setQuery(query);
        DesktopOpener::open(mailto);
    }
}

} // namespace Vorlet::Views::SharingMenu
