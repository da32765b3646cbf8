#pragma once

#include <QString>

#include <optional>

namespace Vorlet::Render::AccentColor {

// WCAG's least contrast for text: links in the site's accent must reach it on the page.
inline constexpr double textContrast = 4.5;

// The contrast ratio of two "#rrggbb" or "#rgb" colours (1 to 21); none when either is no such
// colour.
std::optional<double> contrastRatio(const QString &first, const QString &second);

// The user's accent for the dark scheme: the same hue and saturation, lightened just as far as
// it takes to reach textContrast on `background`; the accent itself when it already does. Given
// as "#rrggbb"; none for a text that is no "#rrggbb" or "#rgb" colour.
std::optional<QString> darkSchemeVariant(const QString &accent, const QString &background);

} // namespace Vorlet::Render::AccentColor
