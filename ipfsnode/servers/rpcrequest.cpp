/*
 * Turns decoded query pairs into a command's request, and decides whether a browser origin may
 * call. rpcRequest() sorts the pairs into arguments and options and leaves the final check to
 * validateRequest(). refererOrigin() cuts a Referer down to the form that originAllowed()
 * compares.
 */
#include "rpcrequest.h"

#include <QUrl>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

Vorlet::Result<CommandRequest> rpcRequest(const Command &command,
                                          const QList<QPair<QString, QString>> &query)
{
    CommandRequest request;
    for (const auto &pair : query) {
        // Named, not bound: a lambda below takes the key, and clang 14 cannot capture bindings.
        const QString &key = pair.first;
        const QString &value = pair.second;
        if (key == u"arg"_s) {
            request.arguments.append(value);
            continue;
        }
        const auto spec = std::find_if(command.options.begin(), command.options.end(),
                                       [&](const OptionSpec &o) { return o.name == key || (!o.shortName.isNull() && key == QString(o.shortName)); });
        if (spec == command.options.end())
            continue; // options the node does not know (timeout, encoding, stream-channels, ...)
        // Options are kept under their long name, so the short and the long spelling in one query
        // count as the same option given twice.
        if (request.options.contains(spec->name))
            return fail(ErrorCode::Invalid, u"option \""_s % spec->name % u"\" given more than once"_s);
        request.options.insert(spec->name, value);
    }
    if (auto ok = validateRequest(command, request); !ok)
        return fail(ok.error());
    return request;
}

bool originAllowed(const QString &origin, const QStringList &allowed)
{
    for (const QString &entry : allowed)
        if (entry == u"*"_s || entry.compare(origin, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString refererOrigin(const QString &referer)
{
    const QUrl url(referer, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    QString origin = url.scheme() + u"://"_s;
    // QUrl gives an IPv6 host without its brackets; "::1" has to read "[::1]" again to equal an
    // allowed origin.
    origin += url.host().contains(u':') ? u'[' + url.host() + u']' : url.host();
    // port() is -1 when the URL names none.
    if (url.port() >= 0)
        origin += u':' + QString::number(url.port());
    return origin;
}

} // namespace IpfsNode
