#pragma once

#include <Namewell/namewell.h>

namespace Vorlet::Names {

// The application's one resolver configuration: the default Ethereum endpoint, the NFT
// marketplace without an API key and the local node's gateway. Built once on first use.
const Namewell::Namewell &sharedNamewell();

} // namespace Vorlet::Names
