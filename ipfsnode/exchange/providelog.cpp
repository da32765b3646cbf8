/*
 * Keeps a map from multihash to the second of its last announcement and moves it between memory
 * and one tagged binary file. load replaces the map with what the file holds; record, forget and
 * keepOnly change it and mark it dirty; save writes the whole map back and clears the mark.
 * Entries older than the validity of a provider record are dropped on reading and on writing
 * alike. Nothing here locks, so callers that share an object must serialise their calls.
 */
#include "providelog.h"

#include <dht/providerstore.h>
#include <formats/regularfile.h>
#include <repo/repo.h>

#include <QLoggingCategory>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace IpfsNode {

static Q_LOGGING_CATEGORY(lcProvideLog, "IpfsNodeProvideLog", QtInfoMsg)

// The file: this tag, then per block one byte of multihash length, the multihash and the time
// of its announcement as 8 bytes (seconds since the epoch, big-endian).
static constexpr char Tag[] = "vorlet-provided-1\n";
static constexpr qsizetype TagSize = sizeof(Tag) - 1;
static constexpr int MaxMultihash = 128;

static qint64 secondsOf(ProvideLog::Clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

ProvideLog::ProvideLog(QString path) : m_path(std::move(path)) {}

void ProvideLog::load()
{
    m_announced.clear();
    m_dirty = false;
    const auto bytes = readRegularFile(m_path, MaxFileSize);
    if (!bytes) {
        if (bytes.error().code != Vorlet::ErrorCode::NotFound)
            qCWarning(lcProvideLog).noquote() << "cannot read" << m_path << "- announcing everything:"
                                              << bytes.error().message;
        return;
    }
    if (!bytes->startsWith(QByteArrayView(Tag, TagSize))) {
        qCWarning(lcProvideLog).noquote() << "ignored" << m_path << "- not a list of announced blocks";
        return;
    }
    const qint64 oldest = secondsOf(Clock::now() - Dht::ProviderStore::Validity);
    const char *at = bytes->constData() + TagSize;
    const char *end = bytes->constData() + bytes->size();
    while (at < end) {
        // Read as unsigned, since the longest allowed length, 128, would turn negative in a signed
        // char.
        const int length = static_cast<unsigned char>(*at);
        // The whole entry must fit before its parts are read: a 34-byte multihash needs 1 + 34 + 8
        // = 43 bytes up to the end. Entries read before a bad one are kept.
        if (length == 0 || length > MaxMultihash || end - at < 1 + length + 8) {
            qCWarning(lcProvideLog).noquote() << "the end of" << m_path << "is damaged; it was left out";
            break;
        }
        const QByteArray multihash(at + 1, length);
        const qint64 seconds = qFromBigEndian<qint64>(at + 1 + length);
        if (seconds >= oldest)
            m_announced.insert(multihash, seconds);
        at += 1 + length + 8;
    }
}

Vorlet::Result<> ProvideLog::save()
{
    const qint64 oldest = secondsOf(Clock::now() - Dht::ProviderStore::Validity);
    QByteArray out(Tag, TagSize);
    out.reserve(TagSize + m_announced.size() * 48);
    for (auto it = m_announced.begin(); it != m_announced.end();) {
        if (it.value() < oldest) {
            it = m_announced.erase(it);
            continue;
        }
        out.append(char(it.key().size()));
        out.append(it.key());
        char seconds[8];
        qToBigEndian<qint64>(it.value(), seconds);
        out.append(seconds, 8);
        ++it;
    }
    if (auto written = writeAtomically(m_path, out); !written)
        return written;
    m_dirty = false;
    return {};
}

bool ProvideLog::fresh(const QByteArray &multihash, Clock::time_point now, Clock::duration interval) const
{
    const auto when = announced(multihash);
    // A time after `now`, as when the system clock was set back, does not count as fresh. With a
    // limit of 22 hours, a block announced exactly 22 hours ago is due.
    return when && *when <= now && now - *when < std::min<Clock::duration>(interval, Dht::ProviderStore::Validity);
}

std::optional<ProvideLog::Clock::time_point> ProvideLog::announced(const QByteArray &multihash) const
{
    const auto it = m_announced.constFind(multihash);
    if (it == m_announced.cend())
        return std::nullopt;
    return Clock::time_point(std::chrono::seconds(it.value()));
}

void ProvideLog::record(const QByteArray &multihash, Clock::time_point when)
{
    // load stops at a length outside 1 to 128, so such an entry would cost every one written after
    // it.
    if (multihash.isEmpty() || multihash.size() > MaxMultihash)
        return;
    m_announced.insert(multihash, secondsOf(when));
    m_dirty = true;
}

void ProvideLog::forget(const QList<Cid> &removed)
{
    // remove stands before the `||`, or it would be skipped once the mark is set.
    for (const Cid &cid : removed)
        m_dirty = m_announced.remove(cid.multihash) || m_dirty;
}

void ProvideLog::keepOnly(const QSet<QByteArray> &held)
{
    for (auto it = m_announced.begin(); it != m_announced.end();) {
        if (held.contains(it.key())) {
            ++it;
            continue;
        }
        it = m_announced.erase(it);
        m_dirty = true;
    }
}

} // namespace IpfsNode
