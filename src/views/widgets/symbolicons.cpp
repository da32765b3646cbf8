/*
 * Turns symbol names into icons of a single colour. icon() first readies the theme settings, then
 * takes a bundled SVG or, failing that, the theme icon that the table names, and wraps it in an
 * engine that recolours it whenever it is drawn. The theme name and search paths are QIcon's
 * global state, so setting them here affects theme lookups in the whole program.
 */
#include "symbolicons.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>

using namespace Qt::StringLiterals;

namespace Vorlet::Views::SymbolIcons {

// Built once, on first use. Several symbols may share one icon name, so the table cannot be read
// backwards.
static const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> names{
        {u"square.on.square"_s, u"edit-copy"_s},
        {u"doc.on.doc"_s, u"edit-copy"_s},
        {u"globe"_s, u"web-browser"_s},
        {u"info.circle"_s, u"dialog-information"_s},
        {u"ellipsis.circle"_s, u"view-more-horizontal"_s},
        {u"ellipsis"_s, u"view-more-horizontal"_s},
        {u"xmark.circle"_s, u"window-close"_s},
        {u"ellipsis.circle.fill"_s, u"view-more-horizontal"_s},
        {u"exclamationmark.triangle.fill"_s, u"dialog-warning"_s},
        {u"square.and.arrow.up"_s, u"send-to"_s},
        {u"plus"_s, u"list-add"_s},
        {u"link"_s, u"insert-link"_s},
        {u"gearshape"_s, u"preferences-system"_s},
        {u"puzzlepiece.extension"_s, u"application-x-addon"_s},
        {u"checkmark.circle.fill"_s, u"emblem-ok"_s},
        {u"questionmark.circle"_s, u"help-browser"_s},
        {u"sidebar.left"_s, u"view-dual"_s},
        {u"folder"_s, u"folder"_s},
        {u"safari"_s, u"web-browser"_s},
        {u"envelope"_s, u"mail-send"_s},
        {u"hourglass"_s, u"content-loading"_s},
        {u"hourglass.bottomhalf.filled"_s, u"content-loading"_s},
        {u"hourglass.tophalf.filled"_s, u"content-loading"_s},
        {u"sidebar.right"_s, u"sidebar-show-right"_s},
        {u"arrow.clockwise"_s, u"view-refresh"_s},
        {u"doc.richtext"_s, u"x-office-document"_s},
        {u"list.bullet.rectangle"_s, u"view-list"_s},
        {u"chevron.left.forwardslash.chevron.right"_s, u"text-x-script"_s},
        {u"chevron.left.slash.chevron.right"_s, u"text-x-script"_s},
        {u"questionmark.circle.fill"_s, u"help-about"_s},
        {u"chevron.backward"_s, u"go-previous"_s},
        {u"chevron.forward"_s, u"go-next"_s},
        {u"house"_s, u"go-home"_s},
        {u"doc.on.clipboard"_s, u"edit-copy"_s},
        {u"magnifyingglass.circle.fill"_s, u"system-search"_s},
        // the writer window
        {u"paperplane"_s, u"mail-send"_s},
        {u"face.smiling"_s, u"face-smile"_s},
        {u"photo.on.rectangle"_s, u"insert-image"_s},
        {u"video.badge.plus"_s, u"camera-video"_s},
        {u"waveform.badge.plus"_s, u"audio-x-generic"_s},
        {u"gobackward.10"_s, u"media-seek-backward"_s},
        {u"goforward.10"_s, u"media-seek-forward"_s},
        {u"play.fill"_s, u"media-playback-start"_s},
        {u"pause.fill"_s, u"media-playback-pause"_s},
        {u"xmark.circle.fill"_s, u"window-close"_s},
        {u"calendar.badge.clock"_s, u"x-office-calendar"_s},
        {u"waveform"_s, u"audio-x-generic"_s},
        {u"doc"_s, u"text-x-generic"_s},
        // the IPFS tools
        {u"key.icloud"_s, u"dialog-password"_s},
        {u"arrow.down.doc"_s, u"document-open"_s},
        {u"arrow.up.doc"_s, u"document-save-as"_s},
        {u"checkmark.circle"_s, u"emblem-ok"_s},
        {u"poweroff"_s, u"system-shutdown"_s},
        {u"rectangle.inset.filled.on.rectangle"_s, u"window-new"_s},
        // the media viewer
        {u"xmark"_s, u"window-close"_s},
        {u"arrow.left"_s, u"go-previous"_s},
        {u"arrow.right"_s, u"go-next"_s},
        {u"pause.circle.fill"_s, u"media-playback-pause"_s},
        {u"stop.circle.fill"_s, u"media-playback-stop"_s},
        {u"play.circle.fill"_s, u"media-playback-start"_s},
    };
    return names;
}

// Draws the theme icon through a colour mask, at whatever size it is asked for.
class TintedIconEngine final : public QIconEngine
{
public:
    TintedIconEngine(QIcon base, QColor color)
        : m_base(std::move(base))
        , m_color(std::move(color))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The pixmap is made at the device's resolution to stay sharp: a 16 by 16 rectangle at a
        // ratio of 2 asks for 32 by 32 pixels. The ratio is then set on the pixmap so that it
        // covers the same 16 by 16 rectangle.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap tinted = pixmap(rect.size() * ratio, mode, state);
        tinted.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, tinted);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // The base is asked for its normal look whatever the mode, because the fading for a
        // disabled icon is applied here and would otherwise come on top of the base's own.
        QPixmap image = m_base.pixmap(size, QIcon::Normal, state);
        // Painting on a null pixmap would fail, so it is handed back as it is.
        if (image.isNull())
            return image;
        QColor color = m_color;
        // Scales the tint's own opacity: an opaque tint drops to 0.35, one at 0.5 to 0.175.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.35);
        QPainter painter(&image);
        // SourceIn keeps the icon's opacity and replaces its colours with the tint. An icon of
        // many colours therefore becomes a flat silhouette, and its soft edges stay soft.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
        return image;
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_base.actualSize(size, mode, state);
    }

    // QIcon calls this when a shared icon has to detach; the caller owns the new engine.
    QIconEngine *clone() const override { return new TintedIconEngine(m_base, m_color); }

private:
    QIcon m_base;
    QColor m_color;
};

QString themeName(const QString &symbol)
{
    // value() gives an empty string for an unknown symbol, which icon() takes as having no theme
    // icon.
    return table().value(symbol);
}

// May be called repeatedly: the theme name is checked on each call, the search paths are extended
// just once per process.
void useDesktopTheme()
{
    // A bare session names no theme; Adwaita is the one the desktop packages bring along.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor"_s)
        QIcon::setThemeName(u"Adwaita"_s);
    // Platforms without a desktop theme (offscreen, a bare X server) look only in the resources.
    static const bool searchesSystemThemes = [] {
        QStringList paths = QIcon::themeSearchPaths();
        // The fallback list applies when the variable is not set at all.
        const QString dataFolders = qEnvironmentVariable("XDG_DATA_DIRS", u"/usr/local/share:/usr/share"_s);
        for (const QString &data : dataFolders.split(u':', Qt::SkipEmptyParts)) {
            const QString folder = data + u"/icons"_s;
            // Folders already listed are not added twice, and those that do not exist are left
            // out. New ones go to the end, so the paths already there keep precedence.
            if (!paths.contains(folder) && QFileInfo(folder).isDir())
                paths.append(folder);
        }
        QIcon::setThemeSearchPaths(paths);
        return true;
    }();
    Q_UNUSED(searchesSystemThemes);
}

QIcon icon(const QString &symbol, const QColor &color)
{
    // Has to come before fromTheme() below, which searches with the theme and paths set here.
    useDesktopTheme();
    // A few symbols are drawn here, where the theme has nothing that reads the same.
    const QString bundled = u":/vorlet/icons/"_s + symbol + u".svg"_s;
    QIcon base;
    // A bundled drawing wins over the table, and its symbol needs no entry there.
    if (QFile::exists(bundled)) {
        base = QIcon(bundled);
    } else {
        const QString name = themeName(symbol);
        if (name.isEmpty())
            return {};
        // The symbolic variant is tried first because it is drawn for a single colour. For
        // "doc.on.doc" the lookup goes to "edit-copy-symbolic", then to "edit-copy".
        base = QIcon::fromTheme(name + u"-symbolic"_s);
        if (base.isNull())
            base = QIcon::fromTheme(name);
    }
    // Without this check the caller would get an icon that is not null yet draws nothing.
    if (base.isNull())
        return {};
    // The palette is read now and the colour is stored in the engine, so an icon made earlier
    // keeps its tint when the palette changes; a new one has to be requested.
    const QColor tint = color.isValid() ? color : QApplication::palette().color(QPalette::ButtonText);
    // The QIcon takes ownership of the engine.
    return QIcon(new TintedIconEngine(base, tint));
}

} // namespace Vorlet::Views::SymbolIcons
