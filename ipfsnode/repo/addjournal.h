#pragma once

#include <formats/cid.h>

#include <platform/result.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace IpfsNode {

class Repo;

// What one add writes to the block store until it ends: the blocks new to the store, one
// identifier a line, in <repo>/adds/<process>-<n>.journal, locked by the adding process for as
// long as it runs. A block is in its journal on disk before it takes its name. The journal of
// an add that ended is removed; one left by an add that did not end (killed, failed, a crash)
// names what that add left behind, which the daemon removes when it starts unless a pin keeps
// it. What the node fetched or added whole stays until a collection.
class AddJournal final
{
public:
    // A new journal of the repository's, locked.
    [[nodiscard]] static Vorlet::Result<std::unique_ptr<AddJournal>> open(const Repo &repo);
    ~AddJournal();
    AddJournal(const AddJournal &) = delete;
    AddJournal &operator=(const AddJournal &) = delete;

    // From any thread; kept in memory until the next flush().
    void record(const Cid &cid);
    // Writes what is recorded; with `synced`, onto the disk as well.
    [[nodiscard]] Vorlet::Result<> flush(bool synced);
    // The add ended: the journal is removed.
    void done();

    struct LeftBehind
    {
        QString path;
        QList<Cid> blocks;
    };
    // The journals of adds that are no longer running, with the blocks they name.
    static QList<LeftBehind> leftBehind(const Repo &repo);

    // A journal holds this many bytes at most; what an add writes past it is left to a
    // collection.
    static constexpr qint64 MaxBytes = 64 << 20;

private:
    AddJournal(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    const QString m_path;
    int m_fd;
    std::mutex m_mutex;
    QByteArray m_pending;
    qint64 m_written = 0;
};

} // namespace IpfsNode
