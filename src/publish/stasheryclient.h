#pragma once

#include "stasherypinstatus.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace Vorlet::Publish {

// How a pin request ended; publishing only prints it, tests read it.
enum class StasheryOutcome { BadUrl, NoReply, NotHttp, UnexpectedStatus, Accepted };

// Asks the service to pin the site behind `endpoint`; expects 202. Never fails its caller.
QCoro::Task<StasheryOutcome> requestStasheryPin(QString endpoint);

// Reads `endpoint` + "/status"; nothing on any failure (each one a debug line).
QCoro::Task<std::optional<StasheryPinStatus>> fetchStasheryPinStatus(QString endpoint);

} // namespace Vorlet::Publish
