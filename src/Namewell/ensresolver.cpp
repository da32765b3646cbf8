#include "ensresolver.h"

#include "abi.h"
#include "basen.h"
#include "blockstub.h"
#include "contentidentifier.h"
#include "varuint.h"

#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

ENSResolver::ENSResolver(JSONRPCClient jsonrpcClient, NFTPlatformClient nftPlatform,
                         IPFSContentClient ipfsClient, QByteArray namehash, PublicResolverContract resolver)
    : m_jsonrpcClient(std::move(jsonrpcClient))
    , m_nftPlatform(std::move(nftPlatform))
    , m_ipfsClient(std::move(ipfsClient))
    , m_namehash(std::move(namehash))
    , m_resolver(std::move(resolver))
{}

QCoro::Task<NameResult<std::optional<Address>>> ENSResolver::addr() const
{
    return m_resolver.addr(m_namehash);
}

QCoro::Task<NameResult<std::optional<QString>>> ENSResolver::name() const
{
    return m_resolver.name(m_namehash);
}

QCoro::Task<NameResult<std::optional<QString>>> ENSResolver::text(QString key) const
{
    return m_resolver.text(m_namehash, std::move(key));
}

QCoro::Task<NameResult<std::optional<QByteArray>>> ENSResolver::rawContenthash() const
{
    return m_resolver.contenthash(m_namehash);
}

QCoro::Task<NameResult<std::optional<QString>>> ENSResolver::contenthash() const
{
    const NameResult<std::optional<QByteArray>> bytes = co_await m_resolver.contenthash(m_namehash);
    if (!bytes)
        co_return nameFail(bytes.error());
    if (!*bytes)
        co_return std::nullopt;
    co_return decodeContenthash(**bytes);
}

// The varint code and the varint length after it at `at`; the length must run to the end.
static std::optional<std::pair<quint32, qsizetype>> readCodeAndLength(QByteArrayView bytes, qsizetype at)
{
    const auto code = VarUInt::decode(bytes, at);
    if (!code)
        return std::nullopt;
    const auto length = VarUInt::decode(bytes, code->second);
    if (!length || qsizetype(length->first) != bytes.size() - length->second)
        return std::nullopt;
    return std::pair{code->first, length->second};
}

static std::optional<QString> checkedUrl(const QString &text, bool formOk)
{
    return formOk ? urlFromText(text) : std::nullopt;
}

std::optional<QString> ENSResolver::decodeContenthash(QByteArrayView bytes)
{
    const auto startsWith = [&](QByteArrayView prefix) { return bytes.startsWith(prefix); };
    if (startsWith("\xe3\x01\x01\x70")) {
        const auto read = readCodeAndLength(bytes, 4);
        if (!read)
            return std::nullopt;
        const QString cid = Base58.encode(bytes.sliced(4));
        return checkedUrl(u"ipfs://"_s + cid, ContentIdentifier::isCID(cid));
    }
    if (startsWith("\xe4\x01\x01\xfa\x01\x1b\x20")) {
        if (bytes.size() != 39)
            return std::nullopt;
        return urlFromText(u"bzz://"_s + QString::fromLatin1(bytes.sliced(7).toByteArray().toHex()));
    }
    if (startsWith("\xe5\x01\x01\x70")) {
        const auto read = readCodeAndLength(bytes, 4);
        if (!read || read->first != 0)
            return std::nullopt;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString domain = decoder.decode(bytes.sliced(read->second));
        if (decoder.hasError())
            return std::nullopt;
        return checkedUrl(u"ipns://"_s + domain, ContentIdentifier::isDNSName(domain));
    }
    if (startsWith("\xe5\x01\x01\x72")) {
        const auto read = readCodeAndLength(bytes, 4);
        if (!read || read->first != 0)
            return std::nullopt;
        const QByteArrayView digest = bytes.sliced(read->second);
        const std::optional<QByteArray> length = VarUInt::encode(quint64(digest.size()));
        if (!length)
            return std::nullopt;
        const QByteArray cid = "\x01\x72\x00"_ba + *length + digest.toByteArray();
        const QString key = u"k"_s + Base36.encode(cid).toLower();
        return checkedUrl(u"ipns://"_s + key, ContentIdentifier::isCID(key));
    }
    return std::nullopt;
}

// The date of a block by its number as an event gave it.
static QCoro::Task<NameResult<QDateTime>> blockDate(PublicResolverContract resolver, QString number)
{
    const NameResult<QJsonValue> block = co_await resolver.getBlock(number);
    if (!block)
        co_return nameFail(block.error());
    const NameResult<BlockStub> stub = BlockStub::fromJson(*block);
    if (!stub)
        co_return nameFail(stub.error());
    co_return stub->date;
}

template<typename Entry>
static void sortNewestFirst(QList<Entry> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const Entry &a, const Entry &b) { return a.date > b.date; });
}

QCoro::Task<NameResult<QList<AddrHistory>>> ENSResolver::searchAddrHistory() const
{
    const ENSResolver self = *this;
    const NameResult<QList<ContractEvent>> events = co_await self.m_resolver.addrChangedEvents(self.m_namehash);
    if (!events)
        co_return nameFail(events.error());
    QList<AddrHistory> history;
    for (const ContractEvent &event : *events) {
        if (!event.data)
            continue;
        const auto word = Abi::readWord(*event.data, 0);
        if (!word)
            continue;
        const auto address = Address::fromString(word->first.mid(24));
        if (!address || !event.blockNumber)
            continue;
        const NameResult<QDateTime> date = co_await blockDate(self.m_resolver, *event.blockNumber);
        if (!date)
            co_return nameFail(date.error());
        history.append(AddrHistory{*date, *address});
    }
    sortNewestFirst(history);
    co_return history;
}

QCoro::Task<NameResult<QList<ContenthashHistory>>> ENSResolver::searchContenthashHistory() const
{
    const ENSResolver self = *this;
    const NameResult<QList<ContractEvent>> events =
        co_await self.m_resolver.contenthashChangedEvents(self.m_namehash);
    if (!events)
        co_return nameFail(events.error());
    QList<ContenthashHistory> history;
    for (const ContractEvent &event : *events) {
        if (!event.data)
            continue;
        const auto offset = Abi::readIntWord(*event.data, 0);
        if (!offset)
            continue;
        const std::optional<QByteArray> bytes = Abi::readDynamicBytes(*event.data, offset->first);
        if (!bytes || !event.blockNumber)
            continue;
        const std::optional<QString> url = decodeContenthash(*bytes);
        const NameResult<QDateTime> date = co_await blockDate(self.m_resolver, *event.blockNumber);
        if (!date)
            co_return nameFail(date.error());
        history.append(ContenthashHistory{*date, url});
    }
    sortNewestFirst(history);
    co_return history;
}

} // namespace Vorlet::Namewell
