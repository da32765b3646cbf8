#pragma once

namespace Vorlet::Api {

class ApiRuntime;

// The local API as the rest of the application reaches it.

// A built article adds files: the API, while it runs, walks its routes again.
void refreshPublicRoutesIfRunning();
// Stops `api`'s server off the GUI thread (answers in flight may still need it), on the helper's
// own thread, which the helper waits for before it goes; nothing without an API.
void stopServerLater(ApiRuntime *api);

} // namespace Vorlet::Api
