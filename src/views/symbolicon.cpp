/*
 * Turns a symbol name into an icon in three steps: the table maps it to a theme icon name and a
 * style pixmap, the theme icon is tinted if found, and otherwise the style's pixmap is used as it
 * is. The first request also settles the icon theme for the whole application. The application
 * object must exist by then, because its palette and style are read.
 */
#include "symbolicon.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QStyle>

namespace Vorlet::Views {

using namespace Qt::StringLiterals;

struct SymbolEntry
{
    QString themeName;            // freedesktop icon name
    QStyle::StandardPixmap style; // when the theme has none
};

static const QHash<QString, SymbolEntry> &symbolTable()
{
    // Built on the first call and kept for the program's life, so returned references and
    // iterators stay valid.
    static const QHash<QString, SymbolEntry> table{
        {u"sidebar.left"_s, {u"sidebar-show-symbolic"_s, QStyle::SP_ArrowLeft}},
        {u"sidebar.right"_s, {u"sidebar-show-right-symbolic"_s, QStyle::SP_ArrowRight}},
        {u"folder"_s, {u"folder-symbolic"_s, QStyle::SP_DirIcon}},
        {u"arrow.clockwise"_s, {u"view-refresh-symbolic"_s, QStyle::SP_BrowserReload}},
        {u"doc.richtext"_s, {u"x-office-document-symbolic"_s, QStyle::SP_FileIcon}},
        {u"list.bullet.rectangle"_s, {u"view-list-symbolic"_s, QStyle::SP_FileDialogListView}},
        {u"chevron.left.forwardslash.chevron.right"_s, {u"text-x-script-symbolic"_s, QStyle::SP_FileIcon}},
        {u"chevron.left.slash.chevron.right"_s, {u"text-x-script-symbolic"_s, QStyle::SP_FileIcon}},
        {u"questionmark.circle.fill"_s, {u"help-about-symbolic"_s, QStyle::SP_MessageBoxQuestion}},
        {u"plus"_s, {u"list-add-symbolic"_s, QStyle::SP_FileDialogNewFolder}},
        {u"minus"_s, {u"list-remove-symbolic"_s, QStyle::SP_TrashIcon}},
        {u"square.and.arrow.up"_s, {u"send-to-symbolic"_s, QStyle::SP_ArrowUp}},
        {u"doc.on.doc"_s, {u"edit-copy-symbolic"_s, QStyle::SP_FileIcon}},
        {u"key"_s, {u"dialog-password-symbolic"_s, QStyle::SP_DialogSaveButton}},
        {u"globe"_s, {u"web-browser-symbolic"_s, QStyle::SP_DriveNetIcon}},
    };
    return table;
}

// The theme's symbolic icons are drawn in one dark grey: tinted with the text colour, they read
// on a dark window too.
static QIcon tinted(const QIcon &icon)
{
    // The colour is baked into the pixmaps: after a palette change an icon has to be requested
    // again to follow it.
    const QColor colour = QApplication::palette().color(QPalette::WindowText);
    QIcon result;
    for (const int side : {16, 22, 24, 32, 48}) {
        QPixmap pixmap = icon.pixmap(side, side);
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        // SourceIn takes the fill's colour but scales it by the icon's alpha, so the shape and its
        // soft edges survive: with an opaque text colour, a half-transparent pixel stays half
        // transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
        // Painting has to end before the pixmap is copied into the icon.
        painter.end();
        result.addPixmap(pixmap);
    }
    // If no size gave a pixmap, the untinted icon is still better than an empty one.
    return result.isNull() ? icon : result;
}

QIcon symbolIcon(const QString &symbolName)
{
    // The static initialiser runs once, ahead of the first theme lookup below; later theme changes
    // are not checked again.
    static const bool themeChosen = [] {
        // A bare session names no theme (or only the base one): the desktop's default theme
        // still has every symbol.
        const QString current = QIcon::themeName();
        if (current.isEmpty() || current == u"hicolor"_s)
            QIcon::setThemeName(u"Adwaita"_s);
        return true;
    }();
    Q_UNUSED(themeChosen)
    const auto entry = symbolTable().constFind(symbolName);
    if (entry == symbolTable().constEnd())
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon themed = QIcon::fromTheme(entry->themeName);
    // For example, "plus" gives a tinted `list-add-symbolic` when the theme has it, and otherwise
    // the style's SP_FileDialogNewFolder in its own colours.
    if (!themed.isNull())
        return tinted(themed);
    return QApplication::style()->standardIcon(entry->style);
}

} // namespace Vorlet::Views
