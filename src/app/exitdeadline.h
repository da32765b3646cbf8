#pragma once

#include <chrono>

namespace Vorlet::App {

// The last guard of quitting: once armed, the process ends at the latest `limit` later, whatever
// still runs (a node that does not answer, a client of the local API, a job of the thread pool).
// A thread of its own waits for the arming, so a main thread that is blocked cannot hold it up.
// The node ends with the process by itself, as its input closes.
namespace ExitDeadline {

// Starts the waiting thread; once per process, before anything arms it.
void install(std::chrono::milliseconds limit);
// Starts the count; safe in a signal handler, and harmless when armed already or not installed.
void arm();
// The status the process ends with when the count runs out (0 unless set): non-zero once the
// end cuts work off.
void setExitStatus(int status);

} // namespace ExitDeadline

} // namespace Vorlet::App
