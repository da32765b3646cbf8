/*
 * Builds the replies of the local API that carry their body in memory or have none. Each sets the
 * fields of ApiReply by position, so reordering that struct means changing every initializer here.
 */
#include "apireply.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

static QByteArray statusObject(const QString &status, const QString &description)
{
    // Going through QJsonObject escapes quotes and line breaks in the description. It keeps its
    // keys sorted, so "description" is written before "status".
    return QJsonDocument(QJsonObject{{u"status"_s, status}, {u"description"_s, description}})
        .toJson(QJsonDocument::Compact);
}

ApiReply apiSuccessResponse(const QString &description)
{
    return ApiReply{200, "application/json", statusObject(u"Successful"_s, description), {}, 0, {}};
}

ApiReply apiErrorResponse(const QString &description)
{
    return ApiReply{400, {}, statusObject(u"Error"_s, description), {}, 0, {}};
}

ApiReply textReply(const QString &text)
{
    return ApiReply{200, "text/plain", text.toUtf8(), {}, 0, {}};
}

ApiReply jsonReply(const QByteArray &compactJson)
{
    // The bytes are sent as given, neither parsed nor compacted here.
    return ApiReply{200, "application/json", compactJson, {}, 0, {}};
}

ApiReply unauthorizedReply()
{
    return ApiReply{401, {}, {}, {}, 0, {}};
}

ApiReply notFoundReply()
{
    return ApiReply{404, {}, {}, {}, 0, {}};
}

ApiReply payloadTooLargeReply()
{
    return ApiReply{413, {}, {}, {}, 0, {}};
}

ApiReply forbiddenReply()
{
    return ApiReply{403, {}, {}, {}, 0, {}};
}

} // namespace Vorlet::Api
