/*
 * Chooses the light or dark scheme and gives the application its style, palette and shared
 * colours. apply() stores its choice in s_applied, and from then on scheme(), isDark() and the
 * colours built on them keep to it even if the environment changes. textBackground() reads the
 * application's current palette instead.
 */
#include "apppalette.h"

#include "appstyle.h"

#include <QApplication>
#include <QStyleFactory>

#include <optional>

using namespace Qt::StringLiterals;

namespace Vorlet::Views::AppPalette {

// Empty until apply() runs; before that, scheme() works out the desktop's scheme afresh on each
// call.
static std::optional<Scheme> s_applied;

// The first test that matches decides. A forced value other than "dark" or "light" (in any letter
// case) falls through to the tests after it.
static Scheme desktopScheme()
{
    const QByteArray forced = qgetenv("VORLET_COLOR_SCHEME").toLower();
    if (forced == "dark")
        return Scheme::Dark;
    if (forced == "light")
        return Scheme::Light;
    // GTK names a variant after a colon: "Adwaita:dark" matches here, while "Adwaita-dark" is left
    // to the window colour.
    if (qgetenv("GTK_THEME").toLower().contains(":dark"))
        return Scheme::Dark;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // The window colours set below fall well on either side of 128: about 44 for dark, about 243
    // for light.
    return window.lightness() < 128 ? Scheme::Dark : Scheme::Light;
}

Scheme scheme()
{
    return s_applied ? *s_applied : desktopScheme();
}

bool isDark()
{
    return scheme() == Scheme::Dark;
}

QPalette palette(Scheme scheme)
{
    QPalette p;
    if (scheme == Scheme::Dark) {
        const QColor window(0x2b, 0x2b, 0x2e);
        const QColor base(0x1e, 0x1e, 0x20);
        const QColor text(0xec, 0xec, 0xee);
        const QColor button(0x3a, 0x3a, 0x3e);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::AlternateBase, window);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, button);
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::BrightText, Qt::white);
        p.setColor(QPalette::Highlight, QColor(0x2f, 0x7c, 0xf6));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::Link, QColor(0x5a, 0xa2, 0xff));
        p.setColor(QPalette::ToolTipBase, button);
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
        p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4f));
        p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
        p.setColor(QPalette::Mid, QColor(0x32, 0x32, 0x36));
        p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
        p.setColor(QPalette::Shadow, Qt::black);
        // The calls above set every colour group, Disabled included, so the disabled greys have to
        // come after them.
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, QColor(0x6e, 0x6e, 0x73));
        p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x33, 0x33, 0x36));
    } else {
        const QColor window(0xf3, 0xf3, 0xf4);
        const QColor text(0x1d, 0x1d, 0x1f);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::AlternateBase, window);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfc));
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::BrightText, Qt::white);
        p.setColor(QPalette::Highlight, QColor(0x1a, 0x6f, 0xe8));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::Link, QColor(0x1a, 0x6f, 0xe8));
        p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xf0));
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, QColor(0xa0, 0xa0, 0xa5));
    }
    return p;
}

void apply(QApplication &app)
{
    // Read before setPalette() below, after which the window colour would be the one set here and
    // not the desktop's.
    const Scheme chosen = desktopScheme();
    s_applied = chosen;
    // Without a Fusion style the current one stays. AppStyle takes ownership of fusion, and the
    // application of AppStyle.
    if (QStyle *fusion = QStyleFactory::create(u"Fusion"_s))
        QApplication::setStyle(new AppStyle(fusion)); // text fields without focus rings
    app.setPalette(palette(chosen));
    if (chosen == Scheme::Dark) {
        // Web pages see the dark scheme too (prefers-color-scheme, scroll bars); read when the
        // first web view starts the web engine.
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        // Flags already set are kept and this one is added at the end; trimmed() drops the leading
        // space when there were none.
        if (!flags.contains("--force-dark-mode"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray(flags + " --force-dark-mode").trimmed());
    }
}

QColor secondaryText()
{
    return isDark() ? QColor(0x98, 0x98, 0x9d) : QColor(0x6e, 0x6e, 0x73);
}

QColor errorText()
{
    // Both keep 4.5:1 against the window colour of their scheme.
    return isDark() ? QColor(0xff, 0x6b, 0x61) : QColor(0xc0, 0x2a, 0x1d);
}

QColor border()
{
    // Translucent, so it tints what lies under it: about 16 percent white in dark, 12 percent
    // black in light.
    return isDark() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30);
}

QColor textBackground()
{
    return QApplication::palette().color(QPalette::Base);
}

} // namespace Vorlet::Views::AppPalette
