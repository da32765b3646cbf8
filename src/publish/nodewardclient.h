#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace Vorlet::Publish {

// How one update of a name record ended; publishing only prints it, tests read it.
enum class NodewardOutcome {
    BadUrl,
    LookupFailed,
    LookupNotJson,
    LookupRefused,
    RecordNotFound,
    PublishFailed,
    PublishNotJson,
    PublishRefused,
    Published,
};

// Looks up the service's record of `domain` and has the service point it at `cid`. Never fails
// its caller: every outcome is a debug line. `base` is the service's origin; an empty one takes
// the configured endpoint.
QCoro::Task<NodewardOutcome> updateNodewardRecord(QString cid, QString domain, QString apiKey,
                                                  QUrl base = {});

} // namespace Vorlet::Publish
