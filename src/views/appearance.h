#pragma once

#include <QColor>

namespace Vorlet::Views {

// The application's one look: the platform style (Fusion where the desktop gives none) with the
// desktop's light or dark colours. The environment variable VORLET_APPEARANCE ("light" or
// "dark") or the setting "VorletSettingsAppearanceKey" forces one, so both can be checked.
namespace Appearance {

void apply();
bool isDark();
// Text of lesser importance (captions, counts, badges).
QColor secondaryText();

} // namespace Appearance

} // namespace Vorlet::Views
