#include "recordjournal.h"

#include "fdwrite.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorlet {

namespace {

// The file: this header, then one entry a record: its order (8 bytes), the length of its name
// (2), the name, the length of its bytes (8), the bytes; numbers little-endian.
constexpr QByteArrayView Header = "VORLET RECORDS 1\n";
// What a journal may hold before a recovery reads it whole, and one record in it.
constexpr qint64 LargestJournal = qint64(1) << 30;
constexpr quint64 LargestRecord = quint64(64) << 20;
// The system writes out what is left in memory some 30 seconds after it was written.
constexpr auto RetireAfter = std::chrono::seconds(35);

void appendNumber(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

quint64 readNumber(QByteArrayView in, qsizetype at, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= quint64(quint8(in[at + i])) << (8 * i);
    return value;
}

// A record's name: a plain file name of the folder, never a way out of it.
bool isRecordName(QByteArrayView name)
{
    return !name.isEmpty() && name.size() <= 255 && name != "." && name != ".." && !name.contains('/')
           && !name.contains('\0');
}

int flushFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Writes out what the file system of `folder` holds in memory: one flush, whatever the number of
// files. False when the folder is gone or the system could not.
bool writeOutFileSystem(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
#ifdef Q_OS_LINUX
    const bool written = ::syncfs(fd) == 0;
#else
    ::sync();
    const bool written = true;
#endif
    ::close(fd);
    return written;
}

// Removes the journal once its records are on the disk.
void retire(const QByteArray &folder, const QByteArray &journal)
{
    if (writeOutFileSystem(folder))
        ::unlink(journal.constData());
}

// The one thread that retires sealed journals when their time comes. It lives as long as the
// process; a journal still waiting when the process ends is left for the next recovery.
class Retirer
{
public:
    static Retirer &shared()
    {
        static Retirer *retirer = new Retirer; // never destroyed: its thread may still wait
        return *retirer;
    }

    void add(QByteArray folder, QByteArray journal)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_waiting.push_back({std::chrono::steady_clock::now() + RetireAfter, std::move(folder), std::move(journal)});
            if (!m_started) {
                m_started = true;
                std::thread([this] { run(); }).detach();
            }
        }
        m_wake.notify_one();
    }

private:
    struct Waiting
    {
        std::chrono::steady_clock::time_point due;
        QByteArray folder;
        QByteArray journal;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_waiting.empty(); });
            // Each waits as long, so the first is always the next due.
            const auto due = m_waiting.front().due;
            m_wake.wait_until(lock, due, [] { return false; });
            Waiting next = std::move(m_waiting.front());
            m_waiting.pop_front();
            lock.unlock();
            retire(next.folder, next.journal);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Waiting> m_waiting; // in the order they are due
    bool m_started = false;
};

// The sealed journals of `folder`, oldest first (their names begin with the time they were made).
QStringList journalsIn(const QByteArray &folder)
{
    QStringList names;
    DIR *listing = ::opendir(folder.constData());
    if (!listing)
        return names;
    while (const dirent *entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (RecordJournal::isJournalName(name))
            names.append(name);
    }
    ::closedir(listing);
    names.sort();
    return names;
}

// The whole regular file at `path` (not through a link) of at most `limit` bytes.
std::optional<QByteArray> readFile(const QByteArray &path, qint64 limit)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype read = 0;
    while (read < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + read, size_t(bytes.size() - read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        read += n;
    }
    ::close(fd);
    bytes.truncate(read);
    return bytes;
}

struct Entry
{
    quint64 order = 0;
    QByteArrayView bytes;
};

// The entries of one journal into `latest` (name -> the entry of the highest order); a journal
// that does not read as one adds nothing.
void readEntries(const QByteArray &journal, qsizetype rank, QHash<QByteArray, std::pair<std::pair<qsizetype, quint64>, QByteArrayView>> &latest)
{
    if (!journal.startsWith(Header))
        return;
    QHash<QByteArray, std::pair<std::pair<qsizetype, quint64>, QByteArrayView>> found;
    qsizetype at = Header.size();
    while (at < journal.size()) {
        if (journal.size() - at < 10)
            return;
        const quint64 order = readNumber(journal, at, 8);
        const qsizetype nameLength = qsizetype(readNumber(journal, at + 8, 2));
        at += 10;
        if (journal.size() - at < nameLength + 8)
            return;
        const QByteArray name = journal.mid(at, nameLength);
        const quint64 length = readNumber(journal, at + nameLength, 8);
        at += nameLength + 8;
        if (!isRecordName(name) || length > LargestRecord || quint64(journal.size() - at) < length)
            return;
        const std::pair<qsizetype, quint64> key{rank, order};
        const auto known = found.constFind(name);
        if (known == found.cend() || known->first < key)
            found.insert(name, {key, QByteArrayView(journal).sliced(at, qsizetype(length))});
        at += qsizetype(length);
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const auto known = latest.constFind(it.key());
        if (known == latest.cend() || known->first < it->first)
            latest.insert(it.key(), *it);
    }
}

// Whether the record at `path` is one the disk kept whole: the journal's bytes, or any JSON
// object (an older or a newer record). True also when there is nothing to mend: no file, or
// something else than a file in its place.
bool keptWhole(const QByteArray &path, QByteArrayView journaled)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    const std::optional<QByteArray> bytes = readFile(path, qint64(LargestRecord));
    if (!bytes)
        return info.st_size > qint64(LargestRecord); // too large to be cut short
    if (*bytes == journaled)
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    return error.error == QJsonParseError::NoError && document.isObject();
}

// The journal's bytes at `path`, flushed before they replace what is there.
bool mend(const QByteArray &path, QByteArrayView bytes)
{
    // Named as a temporary of this process (the writers' own count from 1), which a later
    // process removes as a leftover should this one end first.
    const QByteArray temporary = path + ".tmp-" + QByteArray::number(qint64(::getpid())) + "-0";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = writeAllToFd(fd, bytes) && ::fdatasync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.constData(), path.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace

RecordJournal::RecordJournal(QString folder)
    : m_folder(std::move(folder))
{
}

RecordJournal::~RecordJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.isEmpty() && !m_isSealed)
        ::unlink(m_temporary.constData());
}

bool RecordJournal::isJournalName(const QString &name)
{
    static const QRegularExpression pattern(u"^records-[0-9]{20}-[0-9]{1,10}-[0-9]{1,20}\\.journal$"_s);
    return pattern.match(name).hasMatch();
}

bool RecordJournal::openFile()
{
    static std::atomic<quint64> counter{0};
    const qint64 made = QDateTime::currentMSecsSinceEpoch() * 1000; // sorts by the time it was made
    const QByteArray name = "records-" + QByteArray::number(made).rightJustified(20, '0') + '-'
                            + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++counter) + ".journal";
    const QByteArray folder = QFile::encodeName(m_folder);
    m_sealed = folder + '/' + name;
    // A temporary name, which the sweep of leftovers removes should the process end first.
    m_temporary = m_sealed + ".tmp-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++counter);
    m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_error = errno;
        m_temporary.clear();
        return false;
    }
    return writeOut(Header);
}

bool RecordJournal::writeOut(QByteArrayView bytes)
{
    if (!writeAllToFd(m_fd, bytes)) {
        m_error = errno;
        return false;
    }
    return true;
}

void RecordJournal::add(const QString &name, quint64 order, QByteArrayView data)
{
    const QByteArray encoded = QFile::encodeName(name);
    const std::lock_guard lock(m_mutex);
    if (m_error)
        return;
    if (!isRecordName(encoded) || quint64(data.size()) > LargestRecord) {
        m_error = EINVAL;
        return;
    }
    appendNumber(m_pending, order, 8);
    appendNumber(m_pending, quint64(encoded.size()), 2);
    m_pending.append(encoded);
    appendNumber(m_pending, quint64(data.size()), 8);
    m_pending.append(data);
    ++m_entries;
    // Small journals stay in memory: they are never written. A large one goes to its file as
    // it grows, and the system starts writing it out at once.
    if (m_entries < SmallestJournal)
        return;
    if (m_fd < 0 && !openFile())
        return;
    if (!writeOut(m_pending))
        return;
    m_pending.clear();
#ifdef Q_OS_LINUX
    if (m_entries % SmallestJournal == 0)
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

Result<bool> RecordJournal::seal()
{
    const std::lock_guard lock(m_mutex);
    const auto failed = [this](int error) -> Result<bool> {
        return fail(ErrorCode::Io, u"The journal of the records could not be written."_s,
                    m_folder + u": "_s + QString::fromLocal8Bit(std::strerror(error)));
    };
    if (m_error)
        return failed(*m_error);
    if (m_entries < SmallestJournal)
        return false;
    if (!m_pending.isEmpty() && !writeOut(m_pending))
        return failed(*m_error);
    m_pending.clear();
    // The one flush of the journal's bytes, then its name, and the folder that holds the name.
    const bool flushed = ::fdatasync(m_fd) == 0;
    const int error = flushed ? 0 : errno;
    ::close(m_fd);
    m_fd = -1;
    if (!flushed)
        return failed(error);
    if (::rename(m_temporary.constData(), m_sealed.constData()) != 0)
        return failed(errno);
    m_isSealed = true;
    if (const int folderError = flushFolder(QFile::encodeName(m_folder)); folderError != 0) {
        // Named, but perhaps not on the disk: its records are flushed one by one instead.
        ::unlink(m_sealed.constData());
        m_isSealed = false;
        m_temporary.clear();
        return failed(folderError);
    }
    return true;
}

void RecordJournal::retireLater()
{
    const std::lock_guard lock(m_mutex);
    if (m_isSealed)
        Retirer::shared().add(QFile::encodeName(m_folder), m_sealed);
}

int RecordJournal::recover(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const QStringList names = journalsIn(path);
    if (names.isEmpty())
        return 0;
    QList<QByteArray> journals;
    QHash<QByteArray, std::pair<std::pair<qsizetype, quint64>, QByteArrayView>> latest;
    for (const QString &name : names) {
        const std::optional<QByteArray> journal = readFile(path + '/' + QFile::encodeName(name), LargestJournal);
        if (!journal)
            continue;
        journals.append(*journal); // the views into it below live as long as the list
        readEntries(journals.last(), journals.size(), latest);
    }
    int mended = 0;
    for (auto it = latest.cbegin(); it != latest.cend(); ++it) {
        const QByteArray record = path + '/' + it.key();
        if (!keptWhole(record, it->second) && mend(record, it->second))
            ++mended;
    }
    // What the last process left in memory is written out before its journals go.
    if (!writeOutFileSystem(path))
        return mended;
    for (const QString &name : names)
        ::unlink(QByteArray(path + '/' + QFile::encodeName(name)).constData());
    (void)flushFolder(path);
    return mended;
}

} // namespace Vorlet
