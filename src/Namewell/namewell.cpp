/*
 * Finds the resolver of a name or address through the registry and runs one record lookup or
 * history search on it. resolver() keeps failures apart from a missing resolver; the shortcuts
 * pass through viaResolver or newestChange, which fold both into nothing. Since these are
 * coroutines, much of the code is about keeping copies alive while a call is suspended.
 */
#include "namewell.h"

#include "namehash.h"
#include "registrycontract.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

Namewell::Namewell(JSONRPCClient jsonrpcClient, NFTPlatformClient nftPlatform, IPFSContentClient ipfsClient)
    : m_jsonrpcClient(std::move(jsonrpcClient))
    , m_nftPlatform(std::move(nftPlatform))
    , m_ipfsClient(std::move(ipfsClient))
{}

QCoro::Task<NameResult<std::optional<ENSResolver>>> Namewell::resolver(QString name) const
{
    // The task may still be waiting when the object it was called on is gone, so it works on a
    // copy. The copy shares the three clients through their shared pointers. The other coroutines
    // here do the same.
    const Namewell self = *this;
    const RegistryContract registry(self.m_jsonrpcClient, RegistryContract::mainnetAddress());
    const QByteArray node = namehash(name);
    const NameResult<std::optional<Address>> address = co_await registry.resolver(node);
    if (!address)
        co_return nameFail(address.error());
    // The call succeeded but the registry names no resolver, which is an answer and not an error.
    if (!*address)
        co_return std::nullopt;
    // The resolver is given the node already hashed, so the records are read under the same node
    // the registry was asked about.
    co_return ENSResolver(self.m_jsonrpcClient, self.m_nftPlatform, self.m_ipfsClient, node,
                          PublicResolverContract(self.m_jsonrpcClient, **address));
}

QCoro::Task<NameResult<std::optional<ENSResolver>>> Namewell::reverseResolver(QString address) const
{
    // Lower-casing comes first so that an "0X" prefix is removed too: "0XAB12" becomes
    // "ab12.addr.reverse". The length and digits are not checked.
    return resolver(address.toLower().remove(u"0x"_s) + u".addr.reverse"_s);
}

// Runs `operation` on the resolver that `lookup` gives; nothing on no resolver or any error.
template<typename T, typename Lookup, typename Operation>
static QCoro::Task<std::optional<T>> viaResolver(Lookup lookup, Operation operation)
{
    // The lambdas passed in may refer to the caller's locals, so a caller must co_await this task
    // rather than return it; its frame then stays alive until the end.
    const NameResult<std::optional<ENSResolver>> resolver = co_await lookup();
    if (!resolver || !*resolver)
        co_return std::nullopt;
    // Kept in this frame because the operation receives it by reference and may suspend while
    // using it.
    const ENSResolver found = **resolver;
    auto value = co_await operation(found);
    // The error is dropped here; a caller that needs its kind has to call resolver() and the
    // record method itself.
    if (!value)
        co_return std::nullopt;
    co_return *value;
}

QCoro::Task<std::optional<Address>> Namewell::addr(QString name) const
{
    const Namewell self = *this;
    // The lookup captures self and name by reference, which holds because this coroutine stays
    // suspended until viaResolver is done.
    co_return co_await viaResolver<Address>([&] { return self.resolver(name); },
                                            [](const ENSResolver &r) { return r.addr(); });
}

QCoro::Task<std::optional<QString>> Namewell::text(QString name, QString key) const
{
    const Namewell self = *this;
    co_return co_await viaResolver<QString>([&] { return self.resolver(name); },
                                            [&](const ENSResolver &r) { return r.text(key); });
}

QCoro::Task<std::optional<QString>> Namewell::contenthash(QString name) const
{
    const Namewell self = *this;
    co_return co_await viaResolver<QString>([&] { return self.resolver(name); },
                                            [](const ENSResolver &r) { return r.contenthash(); });
}

QCoro::Task<std::optional<QString>> Namewell::name(QString address) const
{
    const Namewell self = *this;
    // Differs from the other shortcuts in its lookup: the record is read under the address's
    // reverse name.
    co_return co_await viaResolver<QString>([&] { return self.reverseResolver(address); },
                                            [](const ENSResolver &r) { return r.name(); });
}

QCoro::Task<std::optional<QByteArray>> Namewell::avatar(QString name) const
{
    const Namewell self = *this;
    co_return co_await viaResolver<QByteArray>([&] { return self.resolver(name); },
                                               [](const ENSResolver &r) { return r.getAvatarImage(); });
}

// The newest entry of a history search on the name's resolver; nothing on no resolver, an
// empty history or any error.
template<typename Entry, typename Search>
static QCoro::Task<std::optional<Entry>> newestChange(Namewell entry, QString name, Search search)
{
    // entry is a parameter held by value, so the callers below can pass *this and return the task
    // without being coroutines themselves.
    const NameResult<std::optional<ENSResolver>> resolver = co_await entry.resolver(name);
    if (!resolver || !*resolver)
        co_return std::nullopt;
    const ENSResolver found = **resolver;
    const NameResult<QList<Entry>> history = co_await search(found);
    // Tested before first(), which must not be called on an empty list.
    if (!history || history->isEmpty())
        co_return std::nullopt;
    // Relies on the search listing the newest entry first; the order is not checked here.
    co_return history->first();
}

QCoro::Task<std::optional<AddrHistory>> Namewell::latestAddrChange(QString name) const
{
    // The search lambda captures nothing, so it stays valid after this method has returned the
    // task.
    return newestChange<AddrHistory>(*this, std::move(name),
                                     [](const ENSResolver &r) { return r.searchAddrHistory(); });
}

QCoro::Task<std::optional<ContenthashHistory>> Namewell::latestContenthashChange(QString name) const
{
    return newestChange<ContenthashHistory>(*this, std::move(name),
                                            [](const ENSResolver &r) { return r.searchContenthashHistory(); });
}

} // namespace Vorlet::Namewell
