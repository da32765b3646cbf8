#pragma once

#include "desktopnotifier.h"

#include <QCoroTask>
#include <QString>

// Notices to the desktop through the application's notifier.
namespace Vorlet::DesktopNotices {

// A notice of its title and subtitle; a notice the service refused is left unsaid.
QCoro::Task<> post(QString title, QString subtitle, QString identifier);
// The notice, with the reason when it was not taken.
QCoro::Task<Result<>> send(DesktopNotification notification);

} // namespace Vorlet::DesktopNotices
