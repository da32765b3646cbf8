/*
 * Sets the application's style and palette and answers colour questions from them. apply() picks
 * the style first, then lets a forced scheme replace the palette; when neither "dark" nor "light"
 * is forced, the palette stays as style and desktop give it. isDark() and secondaryText() read the
 * application palette anew at each call, so they keep no state that could fall behind a change.
 */
#include "appearance.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

namespace Vorlet::Views::Appearance {

using namespace Qt::StringLiterals;

// The environment variable wins over the stored setting. Both are lowered, so "Dark" works like
// "dark".
static QString forcedScheme()
{
    const QString fromEnvironment = qEnvironmentVariable("VORLET_APPEARANCE").toLower();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QSettings().value(u"VorletSettingsAppearanceKey"_s).toString().toLower();
}

static QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2d), base(0x1e, 0x1e, 0x20), text(0xe8, 0xe8, 0xea);
    const QColor disabled(0x80, 0x80, 0x84), highlight(0x3a, 0x7b, 0xd5);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4e));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xf0));
    // setColor() without a group writes all groups, so the disabled colours must be set after the
    // general ones above or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

void apply()
{
    const QString desktopStyle = QApplication::style() ? QApplication::style()->name().toLower() : QString();
    if (desktopStyle.isEmpty() || desktopStyle == u"windows"_s)
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    const QString scheme = forcedScheme();
    if (scheme == u"dark"_s) {
        QApplication::setPalette(darkPalette());
        // Web pages see the dark scheme too (prefers-color-scheme, scroll bars); read when the
        // first web view starts the web engine.
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        // The test keeps a second call from adding the flag twice. Flags already set stay in
        // front, and trimmed() drops the leading blank when there were none.
        if (!flags.contains("--force-dark-mode"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray(flags + " --force-dark-mode").trimmed());
    }
    else if (scheme == u"light"_s)
        QApplication::setPalette(QApplication::style()->standardPalette());
}

bool isDark()
{
    // Lightness runs from 0 to 255. The dark window colour above has (43 + 45) / 2 = 44 and so
    // counts as dark.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

QColor secondaryText()
{
    QColor colour = QApplication::palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

} // namespace Vorlet::Views::Appearance
