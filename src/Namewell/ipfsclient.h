#pragma once

#include "nameerror.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace Vorlet::Namewell {

// Reads the bytes behind an ipfs:// or ipns:// URL, or nothing when they cannot be had.
class IPFSClient
{
public:
    virtual ~IPFSClient() = default;
    virtual QCoro::Task<NameResult<std::optional<QByteArray>>> fetch(QString url) const = 0;
};

using IPFSContentClient = std::shared_ptr<const IPFSClient>;

} // namespace Vorlet::Namewell
