/*
 * Builds the failure values of the followed-site code from a single error kind. One switch picks
 * the sentence for the user, a second one the broader error code, and followingFailure() joins
 * both with the detail for the log. The two switches must be kept in step by hand, because each
 * has a default that takes unlisted kinds silently.
 */
#include "followingerror.h"

#include "tr.h"

namespace Vorlet::Following {

static QString sentence(VorletError kind)
{
    switch (kind) {
    case VorletError::VorletExistsError:
        return Tr::tr("You already follow this site.");
    case VorletError::InvalidVorletURLError:
        return Tr::tr("No site could be found at this address.");
    case VorletError::VorletFeedError:
        return Tr::tr("The site's feed could not be read.");
    case VorletError::EthereumError:
        return Tr::tr("The name could not be looked up on Ethereum.");
    case VorletError::ENSNoContentHashError:
        return Tr::tr("This ENS name points at no site.");
    case VorletError::DotBitNoDWebRecordError:
        return Tr::tr("This .bit name points at no site.");
    case VorletError::DotBitIPNSResolveError:
        return Tr::tr("The site of this .bit name could not be found.");
    case VorletError::IPFSAPIError:
        return Tr::tr("The IPFS node could not find the site.");
    case VorletError::NetworkError:
        return Tr::tr("The site could not be reached.");
    // Kinds not listed above are worded as a failed save, which agrees with ErrorCode::Io, the
    // default of codeOf().
    default:
        return Tr::tr("The followed site could not be saved.");
    }
}

// Several kinds share one code, so callers that must tell them apart need the kind: a bad address
// and an ENS name without content are both NotFound.
static ErrorCode codeOf(VorletError kind)
{
    switch (kind) {
    case VorletError::VorletExistsError:
        return ErrorCode::Invalid;
    case VorletError::VorletFeedError:
        return ErrorCode::Parse;
    case VorletError::IPFSAPIError:
    case VorletError::DotBitIPNSResolveError:
        return ErrorCode::Node;
    case VorletError::InvalidVorletURLError:
    case VorletError::ENSNoContentHashError:
    case VorletError::DotBitNoDWebRecordError:
        return ErrorCode::NotFound;
    case VorletError::NetworkError:
    case VorletError::EthereumError:
        return ErrorCode::Network;
    default:
        return ErrorCode::Io;
    }
}

tl::unexpected<Error> followingFailure(VorletError kind, QString detail)
{
    return fail(kind, codeOf(kind), sentence(kind), std::move(detail));
}

} // namespace Vorlet::Following
