#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QList>

#include <functional>
#include <mutex>

namespace Vorlet::Render {

// What one build writes into a public folder, held back until the whole build has gone
// through: every new or changed file waits in its temporary file beside its target, and
// commit() renames them all into place at once, then runs the steps that must see the new
// files (sweeping stale pages, copying a post's folder under its slug). A build that fails
// drops the stage instead, and the public folder keeps every byte it had. The stage's
// temporaries are named as any page write's, so those a killed process leaves are swept like
// theirs. Staged from any thread; committed or dropped by one.
class PageStage final
{
    Q_DISABLE_COPY_MOVE(PageStage)
public:
    PageStage() = default;
    // Whatever was neither committed nor dropped is dropped.
    ~PageStage();

    // The freshly written `temporary` that is to replace `target`; the temporary's name is the
    // target's with ".tmp-<pid>-<n>" after it.
    void add(QByteArray temporary);
    // Runs after a commit in which every file reached its place, in the order added.
    void afterCommit(std::function<void()> step);

    // Renames every file over its target (several at once, in no set order). A rename that
    // fails leaves that target as it was and its temporary removed; the others go on, the
    // steps do not run and a failure is given.
    [[nodiscard]] Result<> commit();
    // Removes every temporary and forgets the steps.
    void discard();

    [[nodiscard]] qsizetype size() const;

private:
    mutable std::mutex m_mutex;
    // The temporaries only (a large rebuild stages tens of thousands): each target is its
    // temporary's name without the suffix.
    QList<QByteArray> m_temporaries;
    QList<std::function<void()>> m_steps;
};

} // namespace Vorlet::Render
