#pragma once

namespace Vorlet::Publish {

// Recounts the busy sites of the application's status manager (publishing skips a busy site,
// quitting asks first).
void recountSiteStatus();

} // namespace Vorlet::Publish
