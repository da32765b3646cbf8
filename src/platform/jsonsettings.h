#pragma once

#include <QSettings>

namespace Vorlet {

// The settings store: one JSON object per file, written atomically, so that strings, numbers,
// booleans, lists and maps keep their types (an INI file would turn them all into strings).
// installSettingsFormat() registers the format and makes it the default of `QSettings()`;
// the application and every test call it once before the first QSettings is made.
QSettings::Format jsonSettingsFormat();
void installSettingsFormat();

} // namespace Vorlet
