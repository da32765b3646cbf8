#include "ensavatar.h"

#include "contentidentifier.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

std::optional<NFTReference> parseNFTReference(const QString &text)
{
    static const QRegularExpression pattern(u"^eip155:[0-9]+/(erc[0-9]+):(0x[0-9a-f]{40})/([0-9]+)$"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto contract = Address::fromString(match.captured(2));
    if (!contract)
        return std::nullopt;
    const std::optional<UInt256> tokenId = UInt256::fromDecimal(match.captured(3));
    if (!tokenId)
        return std::nullopt;
    return NFTReference{match.captured(1).toLower(), *contract, *tokenId};
}

bool isIPFSURL(const QString &url)
{
    const QString scheme = urlScheme(url);
    return scheme == u"ipfs"_s || scheme == u"ipns"_s;
}

} // namespace Vorlet::Namewell
