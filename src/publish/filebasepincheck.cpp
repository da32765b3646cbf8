/*
 * Forwards to checkFilebasePinStatus() without a base, so the empty default selects the configured
 * endpoint.
 */
#include "filebasepincheck.h"

namespace Vorlet::Publish {

QCoro::Task<FilebasePinStatus> checkFilebasePinStatusOnService(QString requestId, QString pinName, QString apiToken)
{
    return checkFilebasePinStatus(std::move(requestId), std::move(pinName), std::move(apiToken));
}

} // namespace Vorlet::Publish
