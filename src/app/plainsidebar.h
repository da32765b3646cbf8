#pragma once

#include <QWidget>

class QListWidget;

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::App {

// A plain list of the store's sites, in place of the main window's sidebar until the full one
// comes: selecting a row selects the site, an own site's menu opens its sheets, and the store's
// alert is shown here.
class PlainSidebar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlainSidebar)
public:
    explicit PlainSidebar(Store::VorletStore &store, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }

private:
    void reload();
    void selectionToStore();
    void showMenu(const QPoint &at);
    void showAlert();

    Store::VorletStore &m_store;
    QListWidget *m_list = nullptr;
    bool m_reloading = false;
};

} // namespace Vorlet::App
