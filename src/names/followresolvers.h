#pragma once

#include "dwebrecord.h"

#include <Namewell/namewell.h>
#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The name resolvers following a site goes through.
namespace Vorlet::Names::FollowResolvers {

// The ENS resolvers a follow tries, in order: the alternate Ethereum endpoint, then the default.
QList<Namewell::Namewell> ensFollowConfigurations();
// The content identifier behind `url` on the public gateway, or nothing.
QCoro::Task<Result<std::optional<QString>>> resolveContentCID(QString url);
// The record of a .bit name.
QCoro::Task<std::optional<DWebRecord>> resolveDotBit(QString name);

} // namespace Vorlet::Names::FollowResolvers
