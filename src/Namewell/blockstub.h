#pragma once

#include "nameerror.h"

#include <QDateTime>
#include <QJsonValue>

namespace Vorlet::Namewell {

// The number and time of a block, from an eth_getBlockByNumber result.
struct BlockStub
{
    QString number; // as the node wrote it
    QDateTime date;

    // "number" must be a string and "timestamp" "0x" + hexadecimal seconds, else Contract.
    static NameResult<BlockStub> fromJson(const QJsonValue &json);
};

} // namespace Vorlet::Namewell
