#include "desktopnotices.h"

namespace Vorlet::DesktopNotices {

QCoro::Task<> post(QString title, QString subtitle, QString identifier)
{
    // No temporaries in a co_await expression: g++ 12 destroys them twice.
    QCoro::Task<bool> posted = DesktopNotifier::shared().post(DesktopNotification{identifier, title, subtitle, {}, {}});
    co_await std::move(posted);
}

QCoro::Task<Result<>> send(DesktopNotification notification)
{
    return DesktopNotifier::shared().send(std::move(notification));
}

} // namespace Vorlet::DesktopNotices
