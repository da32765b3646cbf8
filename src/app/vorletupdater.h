#pragma once

#include <platform/result.h>

#include <QObject>
#include <QString>

#include <functional>

namespace Vorlet::App {

// The application's link to software updates. On this platform updates come through the
// system's package manager, so nothing here downloads or runs an update: the updater does not
// start, says so on standard output, and "Check for Updates" stays disabled.
class VorletUpdater final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletUpdater)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    // Starts the update framework; an error means no checks can be made.
    using Starter = std::function<Result<bool>()>;

    explicit VorletUpdater(const Starter &start = {}, QObject *parent = nullptr);
    static VorletUpdater &shared();

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    // A check the user asked for, and the quiet one at launch; neither does anything here.
    void checkForUpdates();
    void checkForUpdatesInBackground();

    // The version the application was built as ("0.1" when it has none).
    static QString appVersionString();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    bool m_canCheckForUpdates = false;
};

} // namespace Vorlet::App
