#pragma once

#include <QObject>

namespace Vorlet::Render {

// The two fields of the central store that show a rebuild's progress: whether a rebuild is
// showing progress, and the counter of work left. Kept here until the store exists; the
// progress view reads them. Changed on the GUI thread only (step() may be called anywhere).
class RebuildProgress final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RebuildProgress)
    Q_PROPERTY(bool isRebuilding READ isRebuilding NOTIFY changed)
    Q_PROPERTY(int rebuildTasks READ rebuildTasks NOTIFY changed)
public:
    static RebuildProgress &shared();

    bool isRebuilding() const { return m_isRebuilding; }
    int rebuildTasks() const { return m_rebuildTasks; }
    void start(int tasks);
    void setRebuilding(bool rebuilding);

    // One step of a site render: on the GUI thread, lowers the counter by one while it is above
    // zero (printing "Rebuild tasks reduced from <old> to <new> at <now>") and posts the
    // article-built notification without object. Returns at once.
    void step();

Q_SIGNALS:
    void changed();

private:
    RebuildProgress() = default;

    bool m_isRebuilding = false;
    int m_rebuildTasks = 0;
};

} // namespace Vorlet::Render
