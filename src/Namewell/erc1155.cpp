#include "erc1155.h"

#include "abi.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

ERC1155::ERC1155(JSONRPCClient client, Address address)
    : BaseContract(std::move(address), std::move(client),
                   {{u"supportsInterface"_s, u"01ffc9a7"_s},
                    {u"balanceOf"_s, u"00fdd58e"_s},
                    {u"uri"_s, u"0e89341c"_s}})
{}

QCoro::Task<NameResult<UInt256>> ERC1155::balanceOf(Address owner, UInt256 id) const
{
    const NameResult<QString> reply = co_await call(u"balanceOf"_s, Abi::encodeAddress(owner) + id.description());
    if (!reply)
        co_return nameFail(reply.error());
    const auto word = Abi::readWord(*reply, 0);
    static const QRegularExpression hex(u"\\A[0-9a-fA-F]{64}\\z"_s);
    if (!word || !hex.match(word->first).hasMatch())
        co_return nameFail(NameError::Kind::Contract, u"balanceOf: the reply is not a word"_s);
    co_return UInt256::fromBigEndianBytes(QByteArray::fromHex(word->first.toLatin1()));
}

QCoro::Task<NameResult<std::optional<QString>>> ERC1155::uri(UInt256 id) const
{
    const NameResult<QString> reply = co_await call(u"uri"_s, id.description());
    if (!reply)
        co_return nameFail(reply.error());
    co_return Abi::decodeURL(*reply);
}

} // namespace Vorlet::Namewell
