#pragma once

namespace Vorlet::Writer {

// A writer window as the registry sees it; the window code implements it. Destroying the
// handle releases the window.
class WriterWindowHandle
{
public:
    virtual ~WriterWindowHandle() = default;
    // Makes the window the active one and brings it to the front.
    virtual void raiseAndActivate() = 0;
    // Closes the window (no effect on one already closed).
    virtual void close() = 0;
    // The application ends without asking: changed text is saved as the draft now, and the
    // window closes without questions from here on.
    virtual void keepEditsForQuit() {}
};

} // namespace Vorlet::Writer
