#pragma once

#include "myarticlerecord.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace Vorlet::Model {

// The body of an own article (its content and rendered HTML) read from the article's record on
// demand: it stays on disk until asked for and is dropped again once it has not been asked for
// a while and the record holds the same body. The body lives in the article's own fields (the
// references article() and fields() give point into them); this type keeps the body's state,
// reads and drops it, and holds the one lock around the body and its state.
//
// A record whose other fields were changed on disk since they were read (or written) is read
// again whole when the body is asked for, never its body alone beside the old fields: on the
// owner's thread at once (through `applyWhole`, where observers can be told); on another thread
// the body stays missing until the owner's thread has read it.
//
// The lock guards the body, the state below and every change of the fields made through
// change(); text() and record() copy under it and may be called on any thread. The owner's
// thread drops the body and runs the timers.
class OnDemandBody final
{
    Q_DISABLE_COPY_MOVE(OnDemandBody)
public:
    struct Owner
    {
        QObject *object = nullptr; // its thread drops the body; the timers run there
        ArticleFields *article = nullptr;
        MyArticleFields *fields = nullptr;
        // The record file, empty while the article has no site.
        std::function<QString()> recordPath;
        // Takes a record changed on disk whole, between the article's change signals, with the
        // lock held (through change()): it calls adoptLocked().
        std::function<void(MyArticleRecord)> applyWhole;
    };
    // inRecord: the fields come from the record file and the body may be left out of them (it is
    // cleared here, and read back from that file when asked for).
    OnDemandBody(Owner owner, bool inRecord);

    // How long a body read from the record stays in memory unused (30 s).
    static void setKeepTime(std::chrono::milliseconds keep);

    // Puts the body in place when it is not in memory, and schedules its drop.
    void ensure();
    // Copies under the lock, after ensure(): on another thread the body may have been dropped
    // meanwhile, and is read again.
    QString text();
    MyArticleRecord record();

    bool isLoaded() const;
    bool isMissing() const;
    // The record was written from the fields as they are now.
    void saved();
    // The body in memory differs from the record's now; editedLocked() inside change().
    void edited();
    void editedLocked();
    // Runs `apply`, a change of the fields, with the lock held.
    void change(const std::function<void()> &apply);
    // With the lock held: takes `record` (the one given to `applyWhole`) unless the body is in
    // memory meanwhile.
    void adoptLocked(MyArticleRecord record);

private:
    std::optional<MyArticleRecord> readLocked(bool ownThread);
    void keepLocked();
    void scheduleDrop(std::chrono::milliseconds after);
    void dropWhenUnused();

    const Owner m_owner;
    // The body may be dropped and read again: the article came from its record.
    const bool m_inRecord = false;
    bool m_dropScheduled = false; // the owner's thread only

    mutable std::mutex m_lock;
    bool m_loaded = true;
    bool m_missing = false;
    // The body in memory is the one the record on disk holds (as read or as last saved).
    bool m_matchesRecord = true;
    qint64 m_usedAt = 0; // ms on the monotonic clock
    // The record's fields besides the body as last read from the file or written to it.
    MyArticleRecord m_recordOnDisk;
    bool m_wholeReadPosted = false;
};

} // namespace Vorlet::Model
