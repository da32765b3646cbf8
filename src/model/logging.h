#pragma once

#include <QLoggingCategory>

namespace Vorlet::Model {

// The log category of the own sites ("MyVorlet"): backup import and export, site lifecycle.
Q_DECLARE_LOGGING_CATEGORY(lcMyVorlet)

} // namespace Vorlet::Model
