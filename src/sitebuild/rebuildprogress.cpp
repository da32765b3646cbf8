/*
 * Holds a rebuild's flag and its count of work left on one shared object. start() sets both,
 * step() counts down through work posted to the object, and changed() tells readers to look again.
 * A count of zero does not clear the flag; setRebuilding(false) does.
 */
#include "rebuildprogress.h"

#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <platform/poolhandoff.h>
#include <render/debugline.h>

#include <QCoreApplication>
#include <QDateTime>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

RebuildProgress &RebuildProgress::shared()
{
    static RebuildProgress *instance = [] {
        auto *progress = new RebuildProgress;
        // The first caller may be a worker thread, which would otherwise own the object.
        if (QCoreApplication *app = QCoreApplication::instance())
            progress->moveToThread(app->thread());
        return progress;
    }();
    return *instance;
}

void RebuildProgress::start(int tasks)
{
    m_isRebuilding = true;
    m_rebuildTasks = tasks;
    Q_EMIT changed();
}

void RebuildProgress::setRebuilding(bool rebuilding)
{
    if (m_isRebuilding == rebuilding)
        return;
    m_isRebuilding = rebuilding;
    Q_EMIT changed();
}

void RebuildProgress::step()
{
    PoolWork::post(this, [this] {
        // Renders outside a rebuild step too: the counter of work left stops at zero.
        if (m_rebuildTasks > 0) {
            const int old = m_rebuildTasks;
            m_rebuildTasks = old - 1;
            debugLine(u"Rebuild tasks reduced from "_s + QString::number(old) + u" to "_s
                      + QString::number(m_rebuildTasks) + u" at "_s
                      + QDateTime::currentDateTime().toString(Qt::ISODate));
            Q_EMIT changed();
        }
        // Posted even when the count was already zero: after start(2), three steps give three
        // notifications but lower the count only twice.
        Model::NotificationCenter::instance().post(Model::NotificationName::myArticleBuilt);
    });
}

} // namespace Vorlet::Render
