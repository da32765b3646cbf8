#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <tl/expected.hpp>

namespace Vorlet::Namewell {

// The failures of name resolution. Callers that only want a value or nothing treat any error
// as nothing; the avatar lookup tells an Ethereum error reply apart from the others.
struct NameError
{
    enum class Kind {
        Transport,              // no connection, timeout, cancelled
        TooLarge,               // a reply body above the bound
        BadJson,                // a body that is not JSON
        NotHexString,           // AddressError: not an address
        ChecksumError,          // AddressError: mixed case against EIP-55
        NetworkError,           // JSONRPCError: not HTTP, or a status outside 200-299
        InvalidJSONRPCParams,   // JSONRPCError
        InvalidJSONRPCResponse, // JSONRPCError
        Ethereum,               // EthereumError: the node's "error" member
        Contract,               // ContractError: a reply that cannot be decoded
        Node,                   // the local node refused a request (name resolution)
    };
    Kind kind = Kind::Transport;
    QString detail;         // for the log; never a secret
    QJsonValue error;       // Ethereum: the error value as sent
    int status = 0;         // NetworkError: the HTTP status, 0 when not HTTP
    QByteArray body;        // NetworkError: the reply body
};

template<typename T = void>
using NameResult = tl::expected<T, NameError>;

inline tl::unexpected<NameError> nameFail(NameError::Kind kind, QString detail = {})
{
    NameError e;
    e.kind = kind;
    e.detail = std::move(detail);
    return tl::unexpected<NameError>(std::move(e));
}

inline tl::unexpected<NameError> nameFail(NameError error)
{
    return tl::unexpected<NameError>(std::move(error));
}

} // namespace Vorlet::Namewell
