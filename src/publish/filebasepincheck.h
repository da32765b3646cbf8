#pragma once

#include "filebaseclient.h"

namespace Vorlet::Publish {

// checkFilebasePinStatus() on the service's own address.
QCoro::Task<FilebasePinStatus> checkFilebasePinStatusOnService(QString requestId, QString pinName, QString apiToken);

} // namespace Vorlet::Publish
