#pragma once

#include <formats/cid.h>
#include <repo/repo.h>

#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace IpfsNode {

// The running node's own garbage collection: at the start only what a cut add or a crash left
// behind (AddJournal), then, every "Datastore.GCPeriod", every block no pin keeps whenever the
// blocks take more than "Datastore.StorageGCWatermark" percent of "Datastore.StorageMax": what
// the node fetched stays until then. A collection that finds the blocks in use is tried again
// a little later.
class GcSchedule final
{
public:
    struct Options
    {
        std::chrono::milliseconds period{std::chrono::hours(1)};
        std::uint64_t threshold = 9'000'000'000; // bytes of blocks
        std::chrono::milliseconds retry{std::chrono::minutes(1)};
    };

    // The "Datastore" settings of a node configuration; what does not read is left at its
    // default, with a warning.
    static Options optionsFromConfig(const QJsonObject &config, QStringList *warnings);
    // "10GB", "512MiB", "1000" (bytes).
    static std::optional<std::uint64_t> parseSize(const QString &text);

    // `removed` hears of the blocks each collection removed, on the schedule's thread.
    GcSchedule(Repo repo, Options options, std::function<void(const QList<Cid> &)> removed);
    ~GcSchedule();
    Q_DISABLE_COPY_MOVE(GcSchedule)

    void start();
    // Ends a collection under way soon, and the schedule.
    void stop();

private:
    void work();
    bool collect(bool whole); // false: the blocks were in use

    Repo m_repo;
    const Options m_options;
    const std::function<void(const QList<Cid> &)> m_removed;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopping = false;
    std::thread m_worker; // last: joined first
};

} // namespace IpfsNode
