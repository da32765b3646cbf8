#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace Vorlet::Api {

// One answer of the local API: status, Content-Type (empty: none), body, and for a public
// file the file itself, which the server streams with its length from disk.
struct ApiReply
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QString filePath;    // set: stream this file instead of `body`
    qint64 fileSize = 0; // the Content-Length of a streamed file
    QList<QPair<QByteArray, QByteArray>> headers;
    friend bool operator==(const ApiReply &, const ApiReply &) = default;
};

// 200 application/json {"status":"Successful","description":text}
ApiReply apiSuccessResponse(const QString &description);
// 400 without a Content-Type {"status":"Error","description":text}
ApiReply apiErrorResponse(const QString &description);
ApiReply textReply(const QString &text);        // 200 text/plain
ApiReply jsonReply(const QByteArray &compactJson); // 200 application/json
ApiReply unauthorizedReply();                   // 401, empty
ApiReply notFoundReply();                       // 404, empty
ApiReply payloadTooLargeReply();                // 413, empty
ApiReply forbiddenReply();                      // 403, empty

} // namespace Vorlet::Api
