#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace Vorlet::App {

// Where the library lives, and moving it: the General settings' logic, without widgets. The
// chosen folder gets a "Vorlet" folder with a copy of the library unless it has one already;
// the setting then points there and every store loads again from the new root. A failed move
// leaves the library in use, and its setting, as they were, and removes its partial copy.
class LibraryLocation final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryLocation)
    Q_PROPERTY(QString libraryLocation READ libraryLocation NOTIFY libraryLocationChanged)
    Q_PROPERTY(bool canReset READ canReset NOTIFY libraryLocationChanged)
public:
    struct Hooks
    {
        // The folder the user chose, or empty when the panel was cancelled.
        std::function<QString()> chooseFolder;
        // "Existing Vorlet Library Found": true for "Continue & Update".
        std::function<bool(const QString &chosenFolder)> confirmExisting;
        // "Failed to Change Library Location" with the failure's description.
        std::function<void(const QString &description)> showFailure;
        // Copies the library (runs off the GUI thread: values only); BundleTree's copy by default.
        std::function<Result<>(const QString &from, const QString &to)> copyLibrary;
        // Loads every store again from the new root; not awaited.
        std::function<void()> reloadLibrary;
    };

    explicit LibraryLocation(Hooks hooks, QObject *parent = nullptr);

    // The library root as the tab shows it.
    QString libraryLocation() const { return m_libraryLocation; }
    // False while the library is at its default place.
    bool canReset() const;
    bool isCopying() const { return m_copying; }

    // "Change...": choose, confirm or copy, switch and reload; a failure is shown.
    QCoro::Task<> chooseLibraryLocation();
    // The change itself; Cancelled when the user stopped it, nothing changed then.
    QCoro::Task<Result<>> changeLibraryLocation();
    // "Reset": back to the default root, then reload.
    void resetLibraryLocation();
    // Each time the tab is shown: the root in use again. A chosen location that is away stays
    // chosen; only the user switches libraries.
    void checkLibraryLocation();

    // What the user decides about a chosen library that cannot be reached.
    enum class UnavailableChoice { TryAgain, Choose, UseDefault, Quit };
    using AskUnavailable = std::function<UnavailableChoice(const QString &chosenFolder)>;
    // At start, while the chosen library cannot be reached: asks, and does what the user
    // decides (looks again, lets them choose another folder, or goes to the default library),
    // until the library is settled. False when the user chose to quit. Reloads when the
    // library in use changed.
    QCoro::Task<bool> settleUnavailableLocation(AskUnavailable ask);

Q_SIGNALS:
    void libraryLocationChanged();
    void copyingChanged(bool copying);

private:
    void setLocation(const QString &location);
    void setCopying(bool copying);

    Hooks m_hooks;
    QString m_libraryLocation;
    bool m_copying = false;
};

} // namespace Vorlet::App
