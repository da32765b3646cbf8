#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

namespace Vorlet::Render {

// The timing record of one article build: step names in the order they ended, with the time
// each ended, starting with "Started".
class BuildTiming final
{
public:
    explicit BuildTiming(QString title);

    // Records the step and prints "<step> for <title> took: <seconds> seconds" (three decimals),
    // the seconds since the previous entry.
    void logStep(const QString &step);
    const QList<std::pair<QString, QDateTime>> &entries() const { return m_entries; }

private:
    QString m_title;
    QList<std::pair<QString, QDateTime>> m_entries;
};

} // namespace Vorlet::Render
