#pragma once

class QThreadPool;

namespace Vorlet::Render {

// The thread pools of site builds (their own and the shared one their page jobs run on). The
// application waits for them before it goes, so no job is left running while the objects and
// pools it hands its results to are torn down.
namespace BuildPools {

// Counts a pool of the builds' own; made once, never destroyed. Any thread.
void track(QThreadPool &pool);

// Waits until every build pool and the shared pool are idle, also for jobs that running jobs
// start meanwhile. Called by the application after its event loop has ended.
void finishAll();

} // namespace BuildPools

} // namespace Vorlet::Render
