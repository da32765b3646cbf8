#include "privatekeymessage.h"

#include <formats/protobuf.h>

#include <optional>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

Vorlet::Result<PrivateKeyMessage> PrivateKeyMessage::parse(const QByteArray &message)
{
    if (message.startsWith("-----BEGIN"))
        return fail(ErrorCode::Invalid,
                    u"unexpected PEM block for format=libp2p-protobuf-cleartext: try again with format=pem-pkcs8-cleartext"_s);
    std::optional<std::uint64_t> type;
    QByteArray data;
    const bool ok = Protobuf::parse(message, [&](const Protobuf::Field &f) {
        if (f.number == 1 && f.wireType == 0)
            type = f.value;
        else if (f.number == 2 && f.wireType == 2)
            data = f.bytes;
        else
            return false;
        return true;
    });
    if (!ok || !type)
        return fail(ErrorCode::Invalid, u"failed to parse private key: not a key file"_s);
    return PrivateKeyMessage{*type, data};
}

} // namespace IpfsNode
