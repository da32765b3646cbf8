/*
 * Defines the logging category shared by draft loading and attachment copying.
 */
#include "draftlog.h"

namespace Vorlet::Writer {

Q_LOGGING_CATEGORY(lcDraft, "Draft")

} // namespace Vorlet::Writer
