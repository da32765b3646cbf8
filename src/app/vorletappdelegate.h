#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace Vorlet::App {

// Holds the windows of the tool windows opened outside the main window, so each exists at most
// once and is shown again when asked for a second time. A window that should be built anew on
// its next opening clears its slot when it closes (forgetOnClose); the others stay.
class VorletAppDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletAppDelegate)
public:
    enum class Slot {
        TemplateWindow,
        DownloadsWindow,
        PublishedFoldersDashboard,
        KeyManagerWindow,
        OpenIPFSResourceWindow,
    };
    using Factory = std::function<QWidget *()>;

    explicit VorletAppDelegate(QObject *parent = nullptr);
    ~VorletAppDelegate() override;
    static VorletAppDelegate &shared();

    QWidget *window(Slot slot) const;
    // Stores `window` (taking ownership); a window already there is closed and deleted.
    void setWindow(Slot slot, QWidget *window);
    // The window of the slot, made with `make` when the slot is empty, then shown and raised.
    QWidget *showWindow(Slot slot, const Factory &make);
    // Empties the slot when the window closes, so the next opening builds it anew.
    void forgetOnClose(Slot slot);

private:
    static constexpr int slotCount = 5;
    QPointer<QWidget> m_windows[slotCount];
    bool m_forgetOnClose[slotCount] = {};
};

} // namespace Vorlet::App
