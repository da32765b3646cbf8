/*
 * Routes debug lines into a locked list while an instance lives. The destructor sets an empty sink
 * rather than the previous one, so captures should not overlap.
 */
#pragma once

#include <publish/debugline.h>

#include <QStringList>

#include <mutex>

// Collects the debug lines printed while it lives.
class DebugLineCapture final
{
public:
    DebugLineCapture()
    {
        Vorlet::Publish::setDebugLineSink([this](const QString &line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    ~DebugLineCapture() { Vorlet::Publish::setDebugLineSink({}); }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, so callers can walk it while lines still arrive.
        return m_lines;
    }
    bool has(const QString &line) const { return lines().contains(line); }
    bool hasPrefix(const QString &prefix) const
    {
        for (const QString &line : lines())
            if (line.startsWith(prefix))
                return true;
        return false;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
