#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace Vorlet::Model {

// The process-wide in-process notification centre. post() may be called from any thread;
// listeners connect to posted() with a context object and receive the signal in its thread.
class NotificationCenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationCenter)
public:
    static NotificationCenter &instance();

    void post(const QString &name, const QVariant &object = {});

Q_SIGNALS:
    void posted(const QString &name, const QVariant &object);

private:
    NotificationCenter() = default;
};

} // namespace Vorlet::Model
