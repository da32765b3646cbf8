#pragma once

#include "stasherypinstatus.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace Vorlet::Publish {

// Whether a site uses Stashery: only a switch that is on counts, so a record without the switch
// (older and imported ones) pins nothing, as the site settings show it. Every path that pins or
// reads the pin state asks here.
inline bool usesStashery(const std::optional<bool> &stasheryEnabled)
{
    return stasheryEnabled.value_or(false);
}

// How a pin request ended; publishing only prints it, tests read it.
enum class StasheryOutcome { BadUrl, NoReply, NotHttp, UnexpectedStatus, Accepted };

// Asks the service to pin the site behind `endpoint`; expects 202. Never fails its caller.
QCoro::Task<StasheryOutcome> requestStasheryPin(QString endpoint);

// Reads `endpoint` + "/status"; nothing on any failure (each one a debug line).
QCoro::Task<std::optional<StasheryPinStatus>> fetchStasheryPinStatus(QString endpoint);

} // namespace Vorlet::Publish
