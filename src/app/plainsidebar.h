#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::App {

struct ShellServices;

// A plain list of the store's sites, in place of the main window's sidebar until the full one
// comes: selecting a row selects the site, an own site's menu opens its sheets, and the store's
// alert is shown here.
class PlainSidebar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlainSidebar)
public:
    PlainSidebar(Store::VorletStore &store, ShellServices &services, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }

private:
    void reload();
    void selectionToStore();
    void showMenu(const QPoint &at);
    void showAlert();
    // Presents the sheet of a flag, or says the build has none and lowers the flag again.
    void bindSheet(bool (Store::VorletStore::*get)() const, void (Store::VorletStore::*set)(bool),
                   void (Store::VorletStore::*changed)(), std::function<QWidget *()> make);

    Store::VorletStore &m_store;
    ShellServices &m_services;
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    bool m_reloading = false;
};

} // namespace Vorlet::App
