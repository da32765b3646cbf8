#pragma once

#include <platform/vorleterror.h>

#include <QString>

#include <tl/expected.hpp>

namespace Vorlet {

// The kinds of failure the program tells apart. A caller that must react to one kind tests
// the code; everything else shows the message.
enum class ErrorCode {
    Io,
    Parse,
    Invalid,
    NotFound,
    Network,
    Node,
    Cancelled,
    Unsupported,
    Timeout,
    Denied,
};

// One failure: `message` is a sentence for the user; `detail` (path, status, errorString())
// is for the log and never holds a secret. `kind` is the program's own case where one applies.
struct Error
{
    ErrorCode code = ErrorCode::Invalid;
    QString message;
    QString detail;
    VorletError kind = VorletError::UnknownError;
    friend bool operator==(const Error &, const Error &) = default;
};

template<typename T = void>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(ErrorCode code, QString message, QString detail = {})
{
    return tl::unexpected<Error>(Error{code, std::move(message), std::move(detail)});
}

inline tl::unexpected<Error> fail(VorletError kind, ErrorCode code, QString message,
                                  QString detail = {})
{
    return tl::unexpected<Error>(Error{code, std::move(message), std::move(detail), kind});
}

inline tl::unexpected<Error> fail(Error error)
{
    return tl::unexpected<Error>(std::move(error));
}

} // namespace Vorlet
