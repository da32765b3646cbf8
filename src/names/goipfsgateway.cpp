/*
 * Serves ipfs and ipns URLs through whichever node localNode() returns at the time of the call.
 * Reading content needs only that node's gateway address; finding a content identifier works on
 * the text alone for ipfs URLs and asks the node just for ipns names. An absent node is reported
 * as a transport failure, which keeps it apart from the empty result that resolveCID gives for a
 * URL of the wrong form.
 */
#include "goipfsgateway.h"

#include "localnode.h"

#include <Namewell/contentidentifier.h>
#include <Namewell/httpfetch.h>
#include <Namewell/ipfsgatewayclient.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Names {

using Namewell::ContentIdentifier::isCID;
using Namewell::ContentIdentifier::isIPNSName;
using Namewell::NameError;

QCoro::Task<Namewell::NameResult<std::optional<QByteArray>>> GoIPFSGateway::fetch(QString url) const
{
    const std::shared_ptr<const LocalNode> node = localNode();
    const QString base = node ? node->gatewayBase() : QString();
    if (base.isEmpty())
        co_return Namewell::nameFail(NameError::Kind::Transport, u"the IPFS node is not running"_s);
    co_return co_await Namewell::fetchThroughGateway(base, url, Namewell::maxImageBytes);
}

// "<cid>" or "<cid>/<path>" with a CID of the right form.
static bool startsWithCID(const QString &text)
{
    return isCID(text.section(u'/', 0, 0));
}

QCoro::Task<Namewell::NameResult<std::optional<QString>>> GoIPFSGateway::resolveCID(QString url)
{
    const QString scheme = Namewell::urlScheme(url);
    if (!url.mid(scheme.size()).startsWith(u"://"_s))
        co_return std::nullopt;
    if (scheme == u"ipfs"_s) {
        QString rest = url.mid(7);
        if (rest.startsWith(u"ipfs/"_s, Qt::CaseInsensitive))
            rest.remove(0, 5);
        co_return startsWithCID(rest) ? std::optional(rest) : std::nullopt;
    }
    if (scheme != u"ipns"_s)
        co_return std::nullopt;
    const QString name = url.mid(7);
    if (!isIPNSName(name))
        co_return std::nullopt;
    // This shared pointer keeps the node alive through the co_await below, even if setLocalNode
    // installs another one meanwhile.
    const std::shared_ptr<const LocalNode> node = localNode();
    if (!node)
        co_return Namewell::nameFail(NameError::Kind::Transport, u"the IPFS node is not running"_s);
    const Namewell::NameResult<QString> path = co_await node->resolve(name);
    if (!path)
        co_return Namewell::nameFail(path.error());
    const QString cid = path->startsWith(u"/ipfs/"_s) ? path->mid(6) : *path;
    co_return startsWithCID(cid) ? std::optional(cid) : std::nullopt;
}

} // namespace Vorlet::Names
