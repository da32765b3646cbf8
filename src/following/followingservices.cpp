#include "followingservices.h"

namespace Vorlet::Following {

FollowingServices &FollowingServices::current()
{
    static FollowingServices services; // nothing wired until the application fills it
    return services;
}

} // namespace Vorlet::Following
