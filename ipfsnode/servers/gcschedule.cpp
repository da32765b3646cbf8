/*
 * Reads size, watermark and period settings into options, and runs garbage collection on one
 * worker thread. work() loops: it collects what is due, sleeps on the condition variable, then
 * measures the blocks to decide whether a whole collection comes next. collect() tells it whether
 * the blocks were in use, which picks the retry sleep over the period. stop() sets the flag that
 * both the sleep and a running collection watch, and the destructor joins the thread after it.
 */
#include "gcschedule.h"

#include <exchange/garbagecollector.h>
#include <naming/ipnsrecord.h>

#include <QLoggingCategory>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace IpfsNode {

static Q_LOGGING_CATEGORY(lcGcSchedule, "IpfsNodeGcSchedule", QtInfoMsg)

std::optional<std::uint64_t> GcSchedule::parseSize(const QString &text)
{
    static const QRegularExpression form(u"^\\s*([0-9]+(?:\\.[0-9]+)?)\\s*([kKMGTP]?)(i?)[bB]?\\s*$"_s);
    const auto match = form.match(text);
    // An "i" needs a unit before it, so "5iB" is refused while "5B" and "5KiB" are read.
    if (!match.hasMatch() || (match.captured(2).isEmpty() && !match.captured(3).isEmpty()))
        return std::nullopt;
    const double base = match.captured(3).isEmpty() ? 1000.0 : 1024.0;
    const QString unit = match.captured(2).toUpper();
    // The place in KMGTP gives the power: "1.5k" is 1.5 * 1000 = 1500, and "512MiB" is 512 * 1024
    // * 1024 = 536870912.
    const qsizetype power = unit.isEmpty() ? 0 : QStringView(u"KMGTP").indexOf(unit) + 1;
    double value = match.captured(1).toDouble();
    for (qsizetype i = 0; i < power; ++i)
        value *= base;
    // Converting a double beyond 64 bits is undefined, so values are refused a little below 2^64,
    // about 1.84e19.
    if (value >= 1.8e19)
        return std::nullopt;
    return std::uint64_t(value);
}

GcSchedule::Options GcSchedule::optionsFromConfig(const QJsonObject &config, QStringList *warnings)
{
    Options options;
    const QJsonObject store = config[u"Datastore"_s].toObject();
    const auto warn = [warnings](const QString &key, const QJsonValue &value) {
        if (warnings)
            warnings->append(u"ignored Datastore."_s % key % u": "_s % value.toVariant().toString());
    };
    std::uint64_t storageMax = 10'000'000'000;
    if (const QJsonValue value = store[u"StorageMax"_s]; !value.isUndefined()) {
        // toString() gives an empty text for a JSON number, so a bare 1000 is refused with a
        // warning while "1000" is read.
        if (const auto size = parseSize(value.toString()); size && *size > 0)
            storageMax = *size;
        else
            warn(u"StorageMax"_s, value);
    }
    int watermark = 90;
    if (const QJsonValue value = store[u"StorageGCWatermark"_s]; !value.isUndefined()) {
        if (value.isDouble() && value.toDouble() > 0 && value.toDouble() <= 100)
            watermark = int(value.toDouble());
        else
            warn(u"StorageGCWatermark"_s, value);
    }
    // Dividing first keeps the product within 64 bits: the defaults give 10'000'000'000 / 100 * 90
    // = 9'000'000'000.
    options.threshold = storageMax / 100 * std::uint64_t(watermark);
    if (const QJsonValue value = store[u"GCPeriod"_s]; !value.isUndefined()) {
        const auto period = parseDuration(value.toString().toUtf8());
        if (period && *period >= std::chrono::minutes(1))
            options.period = std::chrono::duration_cast<std::chrono::milliseconds>(*period);
        else
            warn(u"GCPeriod"_s, value);
    }
    return options;
}

GcSchedule::GcSchedule(Repo repo, Options options, std::function<void(const QList<Cid> &)> removed)
    : m_repo(std::move(repo)), m_options(options), m_removed(std::move(removed))
{
}

GcSchedule::~GcSchedule()
{
    stop();
    if (m_worker.joinable())
        m_worker.join();
}

void GcSchedule::stop()
{
    {
        // Set under the mutex, so that the flag cannot change between the worker's check and its
        // sleep, which would lose the wake-up.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
}

void GcSchedule::start()
{
    if (!m_worker.joinable())
        m_worker = std::thread([this] { work(); });
}

bool GcSchedule::collect(bool whole)
{
    // Users of blocks are not waited for: the schedule comes back to it.
    auto outcome = whole ? GarbageCollector::collect(m_repo, std::chrono::milliseconds(0), &m_stopping)
                         : GarbageCollector::collectLeftBehind(m_repo, std::chrono::milliseconds(0), &m_stopping);
    if (!outcome && outcome.error().code == Vorlet::ErrorCode::Timeout)
        return false;
    // Other failures end in true as well, so they do not bring the short retry.
    if (!outcome) {
        if (outcome.error().code != Vorlet::ErrorCode::Cancelled)
            qCWarning(lcGcSchedule).noquote() << "garbage collection failed:" << outcome.error().message;
    } else if (!outcome->removed.isEmpty()) {
        qCInfo(lcGcSchedule).noquote() << "garbage collection removed" << outcome->removed.size() << "blocks,"
                                       << outcome->freedBytes << "bytes";
        if (m_removed)
            m_removed(outcome->removed);
    }
    return true;
}

void GcSchedule::work()
{
    bool leftBehind = true; // at the start
    bool whole = false;
    for (;;) {
        if (leftBehind)
            leftBehind = !collect(false);
        if (whole)
            whole = !collect(true);
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, leftBehind || whole ? m_options.retry : m_options.period,
                            [this] { return m_stopping.load(); });
            if (m_stopping)
                return;
        }
        // A whole collection that found the blocks in use stays due, even if the size has dropped
        // since.
        whole = whole || m_repo.blocks().stat().size > m_options.threshold;
    }
}

} // namespace IpfsNode
