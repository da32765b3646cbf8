#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Publish {

// The state of one pin request as read back from the service; every field may be absent.
struct FilebasePinStatus
{
    std::optional<QString> cid;       // the pinned CID
    std::optional<QString> requestId; // the request id that was asked for
    std::optional<QString> status;    // the service's own word for the pin's state
    std::optional<QString> message;   // for the user: "Please check API token"
    friend bool operator==(const FilebasePinStatus &, const FilebasePinStatus &) = default;
};

// Replaces the pin named `pinName` with `cid`, or creates it when the service says it has none
// of that name; gives the request id of the new pin, nothing on any failure (each one a debug
// line). A lookup reply that cannot be read (an error status, no JSON, no "results", a pin of
// that name without a request id) is a failure: no pin is made then.
// `base` is the service's origin; an empty one takes the configured endpoint.
QCoro::Task<std::optional<QString>> pinToFilebase(QString cid, QString pinName, QString apiToken,
                                                  QUrl base = {});

// Reads the pin request `requestId` back; `pinName` only names it in debug lines.
QCoro::Task<FilebasePinStatus> checkFilebasePinStatus(QString requestId, QString pinName,
                                                      QString apiToken, QUrl base = {});

} // namespace Vorlet::Publish
