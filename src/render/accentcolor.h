#pragma once

#include "templatesetting.h"

#include <QMap>
#include <QString>

#include <optional>

namespace Vorlet::Render::AccentColor {

// WCAG's least contrast for text: links in the site's accent must reach it on the page.
inline constexpr double textContrast = 4.5;

// A "#rrggbb" or "#rgb" colour as "#rrggbb" in lower case; none for any other text.
std::optional<QString> hexText(const QString &colour);

// The contrast ratio of two "#rrggbb" or "#rgb" colours (1 to 21); none when either is no such
// colour.
std::optional<double> contrastRatio(const QString &first, const QString &second);

// The surfaces the built-in templates draw text in the accent on, at their extremes: the darkest
// of the light scheme's (a code or table header background) and the lightest of the dark
// scheme's. An accent that reads on these reads on every page, card and masthead of its scheme.
inline constexpr char16_t lightSchemeSurface[] = u"#f3f3f1";
inline constexpr char16_t darkSchemeSurface[] = u"#22262b";

// The accent as text on `background` shows it: the same hue and saturation, its lightness moved
// away from the background's (darker on a light page, lighter on a dark one) just as far as it
// takes to reach textContrast; the accent itself when it already does. Given as "#rrggbb"; none
// for a text that is no "#rrggbb" or "#rgb" colour.
std::optional<QString> readableVariant(const QString &accent, const QString &background);
// The readable variants on the light and on the dark scheme's surfaces.
std::optional<QString> lightSchemeVariant(const QString &accent);
std::optional<QString> darkSchemeVariant(const QString &accent);
// The dark scheme's variant on a given page colour (older templates name their own).
std::optional<QString> darkSchemeVariant(const QString &accent, const QString &background);

// The template-level setting of the site's colour: what the site settings sheet writes and the
// built-in templates declare and read ("user_settings.highlightColor").
inline constexpr char16_t settingKey[] = u"highlightColor";
// The name the built-in templates once read the colour by; a site that stored it there keeps it.
inline constexpr char16_t formerSettingKey[] = u"accent_color";

// The stored template-level settings as pages read them: the colour under both names, the
// current name's value first, so that every template shows the same colour.
QMap<QString, QString> pageSettings(QMap<QString, QString> stored);

// The colour a site's pages show: the stored one (under either name), else the default the
// template declares for the setting; nothing when neither gives one.
std::optional<QString> pageColour(const QMap<QString, QString> &stored,
                                  const std::optional<QMap<QString, TemplateSetting>> &declared);

} // namespace Vorlet::Render::AccentColor
