#pragma once

#include <QLoggingCategory>

namespace Vorlet::Writer {

// The category of drafts ("Draft"): preview renders and records left out on load.
Q_DECLARE_LOGGING_CATEGORY(lcDraft)

} // namespace Vorlet::Writer
