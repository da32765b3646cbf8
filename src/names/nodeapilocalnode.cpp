#include "nodeapilocalnode.h"

#include <Namewell/httpfetch.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace Vorlet::Names {

using Namewell::NameError;

QString NodeApiLocalNode::gatewayBase() const
{
    const quint16 port = m_gatewayPort();
    return port == 0 ? QString() : u"http://127.0.0.1:%1"_s.arg(port);
}

QCoro::Task<Namewell::NameResult<QString>> NodeApiLocalNode::resolve(QString name) const
{
    const quint16 port = m_apiPort();
    if (port == 0)
        co_return Namewell::nameFail(NameError::Kind::Transport, u"the IPFS node is not running"_s);
    QUrl url(u"http://127.0.0.1:%1/api/v0/name/resolve"_s.arg(port));
    QUrlQuery query;
    query.addQueryItem(u"arg"_s, name);
    url.setQuery(query);
    const auto reply = co_await Namewell::httpSend(QNetworkRequest(url), "POST"_ba, {}, Namewell::maxMetadataBytes);
    if (!reply)
        co_return Namewell::nameFail(reply.error());
    // Parsed before the status is checked, because a failed reply has its reason read from the
    // same JSON, under "Message". A body that is not a JSON object gives an empty one here, so the
    // lookups below yield empty strings instead of failing.
    const QJsonObject json = QJsonDocument::fromJson(reply->body).object();
    if (!reply->isSuccess())
        co_return Namewell::nameFail(NameError::Kind::Node, u"name/resolve %1: %2"_s.arg(name, json.value(u"Message"_s).toString()));
    // A missing "Path" and one that is not a string both read as empty, and so end as an error.
    const QString path = json.value(u"Path"_s).toString();
    if (path.isEmpty())
        co_return Namewell::nameFail(NameError::Kind::Node, u"name/resolve %1: no path in the reply"_s.arg(name));
    co_return path;
}

} // namespace Vorlet::Names
