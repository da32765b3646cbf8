#pragma once

#include "shellservices.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QWidget>

namespace Vorlet::Store {
class KeyboardShortcutHelper;
class VorletStore;
}

namespace Vorlet::App {

class VorletUpdater;

// The menu bar's commands and the imports they start. Failures of imports are shown in the
// store's alert; the rebuild only prints its failure.
class AppCommands final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppCommands)
public:
    AppCommands(Store::VorletStore &store, Store::KeyboardShortcutHelper &menuState, VorletUpdater &updater,
                ShellServices &services, QObject *parent = nullptr);

    // Panels and alerts open over this window.
    void setWindow(QWidget *window) { m_window = window; }

    // The addresses behind the Help menu, settings with built-in defaults.
    static QUrl homePage();
    static QUrl communityLink();

    void openIPFSResource();
    // "Import Posts": a panel for ".post" packages, then the article import.
    void importPosts();
    QCoro::Task<> importPostPackages(QList<QUrl> packages);
    // "Import Site": a panel for a site bundle, then importSiteBundle().
    void importSite();
    // Reads the bundle (".vorlet" or ".site") as a new site, puts it first and selects it.
    Result<> importSiteBundle(const QString &bundlePath);
    void rebuildActiveSite();
    void checkForUpdates();
    void openLink(const QUrl &url);

    // The "Writer" menu's actions on the key writer window; nothing without one.
    void sendFromActiveWriter();
    void insertEmoji();
    void attachToActiveWriter(ShellServices::AttachmentKind kind);
    void removeAttachments();

    Store::VorletStore &store() { return m_store; }
    ShellServices &services() { return m_services; }

private:
    QCoro::Task<> rebuild(QPointer<Model::MyVorletModel> site);

    Store::VorletStore &m_store;
    Store::KeyboardShortcutHelper &m_menuState;
    VorletUpdater &m_updater;
    ShellServices &m_services;
    QPointer<QWidget> m_window;
};

// The text of a failed post import: the fixed sentence while the target site publishes.
QString postImportFailureMessage(const Error &error, bool fromMenu);

} // namespace Vorlet::App
