#pragma once

#include <QLoggingCategory>

namespace Vorlet::Store {

// The central store's log ("VorletStore"): the library load and its failures.
Q_DECLARE_LOGGING_CATEGORY(lcVorletStore)

} // namespace Vorlet::Store
