/*
 * Gives the abstract followed site its out-of-line, defaulted virtual destructor.
 */
#include "followedvorlet.h"

namespace Vorlet::Store {

FollowedVorlet::~FollowedVorlet() = default;

} // namespace Vorlet::Store
