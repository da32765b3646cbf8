#pragma once

namespace Vorlet::Store {
struct StoreServices;
}

namespace Vorlet::Following {

// Makes the store load, list and refresh followed sites as FollowingVorletModel objects.
void useFollowingSites(Store::StoreServices &services);

} // namespace Vorlet::Following
