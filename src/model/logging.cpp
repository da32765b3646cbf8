/*
 * Defines lcMyVorlet once for the program, with all message types enabled by default.
 */
#include "logging.h"

namespace Vorlet::Model {

Q_LOGGING_CATEGORY(lcMyVorlet, "MyVorlet")

} // namespace Vorlet::Model
