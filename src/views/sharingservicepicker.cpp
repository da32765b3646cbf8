/*
 * Offers a share menu for a list of items, in which the first item alone decides what can be done.
 * makeMenu reads that item once for its e-mail and browser entries, while the copy entry keeps the
 * list and reads it again when triggered. show wraps makeMenu and blocks until the menu closes,
 * then deletes it.
 */
#include "sharingservicepicker.h"

#include <views/widgets/desktopopener.h>
#include <views/widgets/sharingmenu.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/tr.h>

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace Vorlet::Views::SharingServicePicker {

static std::optional<QUrl> firstAddress(const QList<QVariant> &items)
{
    // Only a variant that holds a QUrl counts; a string with an address in it gives nothing.
    if (items.isEmpty() || items.constFirst().typeId() != QMetaType::QUrl)
        return std::nullopt;
    const QUrl url = items.constFirst().toUrl();
    // An address without a scheme, such as "page.html", is relative and means nothing outside its
    // page.
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

void copyLink(const QList<QVariant> &items)
{
    const std::optional<QUrl> url = firstAddress(items);
    // Leaving before the clear keeps the clipboard's content when there is no address to copy.
    if (!url)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(url->toString(QUrl::FullyEncoded));
}

QMenu *makeMenu(const QList<QVariant> &items, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(u"sharingServicePicker"_s);
    const QIcon link = SymbolIcons::icon(u"link"_s);
    // Without the symbol the service is left out, as the desktop's own services are kept.
    if (!link.isNull()) {
        QAction *copy = menu->addAction(link, Tr::tr("Copy Link"));
        copy->setObjectName(u"copyLink"_s);
        QObject::connect(copy, &QAction::triggered, menu, [items] { copyLink(items); });
    }
    const std::optional<QUrl> url = firstAddress(items);
    if (url) {
        QAction *mail = menu->addAction(SymbolIcons::icon(u"envelope"_s), Tr::tr("Send by Email"));
        QObject::connect(mail, &QAction::triggered, menu, [address = *url, parent = QPointer<QWidget>(parent)] {
            SharingMenu::sendByEmail(address, parent);
        });
        // A mailto: address, for one, gets the e-mail entry but not this one.
        if (url->scheme() == u"http"_s || url->scheme() == u"https"_s) {
            QAction *open = menu->addAction(SymbolIcons::icon(u"globe"_s), Tr::tr("Open in Browser"));
            QObject::connect(open, &QAction::triggered, menu, [address = *url] { DesktopOpener::open(address); });
        }
    }
    return menu;
}

void show(const QList<QVariant> &items, QWidget *anchor)
{
    std::unique_ptr<QMenu> menu(makeMenu(items, anchor));
    // The menu opens at the anchor's bottom left corner, or at the pointer when there is no
    // anchor.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    menu->exec(at);
}

} // namespace Vorlet::Views::SharingServicePicker
