#pragma once

#include <QByteArray>
#include <QList>

namespace IpfsNode {

// What a gateway request asks to be answered with: the usual reply (a file, a folder), the raw
// block or a CAR. "?format=raw|car" decides; otherwise the Accept headers, by their q-values,
// the one a client prefers most among those the gateway can give.
struct ResponseFormat
{
    enum class Kind { Usual, Raw, Car, Unsupported };

    Kind kind = Kind::Usual;
    // For Unsupported: why, as the reply's text.
    QByteArray error;

    static ResponseFormat choose(const QByteArray &formatParameter, const QList<QByteArray> &acceptHeaders);
};

} // namespace IpfsNode
