#pragma once

#include "sidebarservices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QWidget;

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

// The context menu of one own site in the sidebar: which items it holds (a pure table of the
// site's state, developer mode and the programs found) and what each one does.
class AppSidebarItemMenu final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppSidebarItemMenu)
public:
    enum class Action {
        Separator,
        Publish,
        SiteSettings,
        MintSettings,
        CustomCode,
        Aggregation,
        BatchDelete, // a submenu
        BatchDeleteFrom,
        Rebuild,
        RevealTemplate,
        OpenTemplateInTerminal,
        OpenTemplateInEditor,
        CopyShareableLink,
        OpenShareableLink,
        ShowIPNSAndCID,
        TestInBrowser,
        Export,
        Delete,
        Drafts, // a submenu
        OpenDraft,
    };
    struct Entry
    {
        Action action = Action::Separator;
        QString text;
        QString symbol;
        bool enabled = true;
        QString argument; // the source domain of a batch delete, the id of a draft
        QList<Entry> submenu;
    };
    // Developer mode: any text stored under this key.
    static inline const QString devModeKey = QStringLiteral("TindrelDevMode");
    static bool isDeveloperMode();

    AppSidebarItemMenu(Model::MyVorletModel *site, Store::VorletStore &store, SidebarServices &services,
                       QObject *parent = nullptr);

    // The menu's items for the site as it is now.
    QList<Entry> entries() const;
    // The menu of those items, whose actions run here.
    void fill(QMenu *menu, QWidget *dialogParent);
    // Runs one item; `dialogParent` carries the export panel and the delete question.
    void run(const Entry &entry, QWidget *dialogParent);

    // The export with the chosen folder (the panel's answer); raises the store's alert.
    void exportTo(const QString &folder);
    // The delete after the user agreed: the site leaves the list only when its folders are gone.
    void deleteSite();

private:
    void openSheet(void (Store::VorletStore::*raise)(bool));
    void openTemplateWith(const QString &program, bool folderAsArgument);

    QPointer<Model::MyVorletModel> m_site;
    Store::VorletStore &m_store;
    SidebarServices &m_services;
};

} // namespace Vorlet::Views
