#pragma once

#include <platform/desktopnotifier.h>
#include <platform/result.h>

#include <Namewell/namewell.h>
#include <names/dwebrecord.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Vorlet::Following {

class FollowingVorletModel;

// What following and refreshing sites call of their neighbours: the local node, the name
// services, desktop notices and the store's list. The application's composition root fills
// current() before the first follow; a test fills what it uses. Used on the GUI thread.
struct FollowingServices
{
    // The local gateway, "http://127.0.0.1:<port>" (no trailing slash).
    std::function<QString()> gateway;
    // An IPNS name or DNSLink domain to the path it points at ("/ipfs/<cid>..."), IPFSAPIError
    // when the node cannot say.
    std::function<QCoro::Task<Result<QString>>(QString name)> resolve;
    // Pins content on the local node; nobody waits for it.
    std::function<QCoro::Task<>(QString cid)> pin;
    // The ENS configurations a follow tries in turn, and the one a refresh uses.
    std::function<QList<Namewell::Namewell>()> ensFollowConfigurations;
    std::function<Namewell::Namewell()> ensRefreshConfiguration;
    // An ENS content hash ("ipfs://...", "ipns://...") to its CID; nothing for another scheme.
    std::function<QCoro::Task<Result<std::optional<QString>>>(QString url)> resolveContentCID;
    std::function<QCoro::Task<std::optional<Names::DWebRecord>>(QString name)> dotBitResolve;
    // A desktop notice; the reason when no notification service took it.
    std::function<QCoro::Task<Result<>>(DesktopNotification notification)> notify;
    int notificationDelayMs = 5'000;
    // The followed sites that are not archived (the duplicate test of a follow), and showing one.
    std::function<QList<FollowingVorletModel *>()> followedSites;
    std::function<void(FollowingVorletModel *site)> select;

    // The services in use; tests assign to it.
    static FollowingServices &current();
};

} // namespace Vorlet::Following
