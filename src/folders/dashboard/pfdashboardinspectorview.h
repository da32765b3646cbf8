#pragma once

#include <QScrollArea>

namespace Vorlet::Folders {

class VorletPublishedServiceStore;

// The dashboard's right pane: the selected folder's name, directory and last publish
// ("General"), its last published CID and IPNS name ("Advanced"), with buttons that reveal the
// folder or copy the two texts.
class PFDashboardInspectorView final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PFDashboardInspectorView)
public:
    explicit PFDashboardInspectorView(VorletPublishedServiceStore &store, QWidget *parent = nullptr);

private:
    void reload();

    VorletPublishedServiceStore &m_store;
};

} // namespace Vorlet::Folders
