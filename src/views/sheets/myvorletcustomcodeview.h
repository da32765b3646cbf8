#pragma once

#include "sitesheetservices.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;

namespace Vorlet::Model {
class MyVorletModel;
}
namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

class CodeEditorView;
class TabbedSheetFrame;

// The custom code sheet, 520 x 460 points: Head, Body Start and Body End, each a switch and
// an HTML editor. OK stores all six fields, closes, then saves and rebuilds the site.
class MyVorletCustomCodeView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyVorletCustomCodeView)
public:
    MyVorletCustomCodeView(Model::MyVorletModel &site, Store::VorletStore &store, SiteSheetServices services,
                           QWidget *parent = nullptr);

    TabbedSheetFrame *frame() const { return m_frame; }
    CodeEditorView *editor(int tab) const { return m_editors[tab]; }
    QCheckBox *switchOf(int tab) const { return m_switches[tab]; }

    void ok();

Q_SIGNALS:
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<Model::MyVorletModel> m_site;
    QPointer<Store::VorletStore> m_store;
    SiteSheetServices m_services;
    TabbedSheetFrame *m_frame;
    CodeEditorView *m_editors[3] = {};
    QCheckBox *m_switches[3] = {};
};

} // namespace Vorlet::Views
