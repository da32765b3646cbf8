#pragma once

#include <QCoroTask>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkReply;

namespace Vorlet {

// The one rule for addresses that other people's content names (a feed's redirect, an ENS
// record's picture or metadata, a .bit record): they may not lead to this machine or its local
// network, where the node's API, the local HTTP API and the user's routers answer, unless the
// content came from there itself (a feed the user follows on a local server may redirect to
// another local address). The check is made on the addresses a name resolves to now; the
// connection looks the name up again, so a name that answers differently the next moment is
// not caught.
namespace RemoteHost {

enum class Reach {
    Loopback, // this machine: 127.0.0.0/8, 0.0.0.0/8, ::1, ::, "localhost"
    Local,    // link-local, private, shared, multicast and reserved ranges
    Public,
};

// The reach of an address.
Reach reachOf(const QHostAddress &address);
// The reach of a host given as an address (also in the short numeric forms such as "127.1" or
// "2130706433") or as "localhost" and names below it; nothing for other names, which need a
// lookup.
std::optional<Reach> literalReach(const QString &host);
// Whether content that came from `origin` may lead to `target`: a public target always, a
// loopback or local one only from an origin of the same reach.
bool mayLead(Reach origin, Reach target);

// The reach of a URL's host, names looked up on a worker thread: the most inward reach of the
// addresses it has, nothing when it has none.
QCoro::Task<std::optional<Reach>> hostReach(QUrl url);
// mayLead() for two URLs; an origin without host or whose name does not resolve counts as
// public, a target whose name does not resolve is refused.
QCoro::Task<bool> mayFetch(QUrl origin, QUrl target);
// Decides a redirect of `reply` (asked for with the user-verified redirect policy) to `target`:
// taken when it is an http or https address with a host that mayFetch() allows from `origin`;
// otherwise `refused` is called and the reply aborted. A reply that ended meanwhile is left alone.
QCoro::Task<> verifyRedirect(QPointer<QNetworkReply> reply, QUrl origin, QUrl target, std::function<void()> refused);

} // namespace RemoteHost

} // namespace Vorlet
