#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

namespace Vorlet {

// The PackageKit service on a bus (the system bus, where the desktop's software centre finds
// it too).
class PackageKitService final
{
public:
    // Asks the service for its version, which starts it when the bus starts it on demand: its
    // version ("1.2.6"), or why it did not answer.
    static QCoro::Task<Result<QString>> probe(QDBusConnection bus);
};

} // namespace Vorlet
