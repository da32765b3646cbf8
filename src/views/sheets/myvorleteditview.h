#pragma once

#include <model/avatarsnapshot.h>

#include <QPointer>

#include "sitesettingsstate.h"
#include "sitesheetservices.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace Vorlet::Model {
class MyVorletModel;
}
namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

class ArtworkView;
class MyVorletEditViewModel;
class TabbedSheetFrame;

// The site settings sheet, 520 points wide: Basic Info, Analytics, Social (not in the
// edition), Pinning and Integrations. OK checks the domain, writes the copies into the site and
// closes; saving and rebuilding follow after it.
class MyVorletEditView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyVorletEditView)
public:
    MyVorletEditView(Model::MyVorletModel &site, Store::VorletStore &store, SiteSheetServices services,
                     QWidget *parent = nullptr);
    // A sheet that goes without OK puts the avatar back as it was when it opened.
    ~MyVorletEditView() override;

    MyVorletEditViewModel &model() { return *m_model; }
    TabbedSheetFrame *frame() const { return m_frame; }
    // A control by the name of the state field it edits ("domain", "plausibleAPIKey", ...).
    template<typename T>
    T *control(const QString &field) const { return findChild<T *>(field); }
    QToolButton *stasheryStatusButton() const { return m_stasheryStatus; }
    QToolButton *filebaseStatusButton() const { return m_filebaseStatus; }
    QToolButton *filebaseMessageButton() const { return m_filebaseMessage; }

    // OK: the domain alert (window-modal, the sheet stays) or the save.
    void ok();

Q_SIGNALS:
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildBasic();
    void buildAnalytics();
    void buildSocial();
    void buildPinning();
    void buildIntegrations();
    QLineEdit *text(QString SiteSettingsState::*field, const QString &name, bool secret = false);
    QCheckBox *check(const QString &title, const QString &name, bool SiteSettingsState::*field);
    void showPinStatus();
    void tabShown(int index);
    void restoreAvatar();

    MyVorletEditViewModel *m_model;
    Model::MyVorletModel &m_site;
    QPointer<Model::MyVorletModel> m_guardedSite;
    Publish::AvatarSnapshot m_avatarBefore;
    bool m_confirmed = false;
    TabbedSheetFrame *m_frame;
    ArtworkView *m_artwork = nullptr;
    QWidget *m_stasheryRow = nullptr;
    QWidget *m_filebaseRow = nullptr;
    QWidget *m_stasheryBusy = nullptr;
    QWidget *m_filebaseBusy = nullptr;
    QToolButton *m_stasheryStatus = nullptr;
    QToolButton *m_filebaseStatus = nullptr;
    QToolButton *m_filebaseMessage = nullptr;
};

} // namespace Vorlet::Views
