#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace Vorlet::Api {

// One part of a multipart form, in body order.
struct FormPart
{
    QString name;
    QString fileName;
    QByteArray contentType; // the whole header value, as sent
    QByteArray data;
};

// A request as the handlers see it: the method as sent, the percent-decoded path, the headers
// keyed by lower-case name, the path parameters keyed by pattern segment (":a", ":b") and the
// parts of a multipart body (none for any other body).
struct ApiRequest
{
    QString method;
    QString path;
    QHash<QByteArray, QByteArray> headers;
    QHash<QString, QString> params;
    QList<FormPart> parts;

    QByteArray header(const QByteArray &lowerCaseName) const { return headers.value(lowerCaseName); }
};

} // namespace Vorlet::Api
