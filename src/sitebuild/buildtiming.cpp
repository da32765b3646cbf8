/*
 * Keeps the time at which each step of a build ended; the constructor's "Started" entry gives the
 * first logStep() a time to measure from.
 */
#include "buildtiming.h"

#include <render/media/medialog.h>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

BuildTiming::BuildTiming(QString title) : m_title(std::move(title))
{
    m_entries.reserve(12); // a build's steps
    m_entries.append({u"Started"_s, QDateTime::currentDateTimeUtc()});
}

void BuildTiming::logStep(const QString &step)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime previous = m_entries.isEmpty() ? now : m_entries.constLast().second;
    m_entries.append({step, now});
    // Milliseconds become seconds before formatting: 1500 ms is printed as "1.500".
    const double seconds = double(previous.msecsTo(now)) / 1000.0;
    MediaLog::debug(step + u" for "_s + m_title + u" took: "_s + QString::number(seconds, 'f', 3) + u" seconds"_s);
}

} // namespace Vorlet::Render
