#pragma once

#include "sitesettingsstate.h"
#include "sitesheetservices.h"

#include <model/myvorletmodel.h>

#include <QObject>
#include <QPointer>

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

// The logic of the site settings sheet: the edited copies, OK with its domain check and the
// save that follows it, and the pin states of the pinning tab.
class MyVorletEditViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyVorletEditViewModel)
public:
    static inline const QString invalidDomainTitle = QStringLiteral("Invalid Domain Name");
    static inline const QString invalidDomainText = QStringLiteral(
        "Please enter a valid domain name. Do not include the protocol (http:// or https://) or any trailing slashes.");
    // Where the pin previews and the API keys page of the Filebase service are.
    static inline const QString filebaseGateway = QStringLiteral("https://ipfs.filebase.io");
    static inline const QString filebaseKeysPage = QStringLiteral("https://console.filebase.com/keys");

    MyVorletEditViewModel(Model::MyVorletModel &site, Store::VorletStore &store, SiteSheetServices services,
                          QObject *parent = nullptr);

    Model::MyVorletModel *site() const { return m_site; }
    SiteSheetServices &services() { return m_services; }
    SiteSettingsState state;

    // OK stays enabled for a name of spaces (the site then keeps its name).
    bool canSave() const { return !state.name.isEmpty(); }
    // OK: false when the domain is invalid (nothing written; the sheet shows the alert and
    // stays). Otherwise the copies are written into the site, the save runs on after the sheet
    // has closed, and dismissRequested() follows at once.
    bool save();

    // Pinning tab. Each check runs from the site's stored settings; the latest answer wins.
    std::optional<Publish::StasheryPinStatus> stasheryPinStatus;
    std::optional<QString> stasheryPinCID;
    std::optional<QString> filebasePinStatus;
    std::optional<QString> filebasePinStatusMessage;
    std::optional<QString> filebasePinCID;
    void refreshStasheryPinStatus();
    void refreshFilebasePinStatus();
    // The Stashery button: "Error", "Pinned" or "Pinning", with its symbol.
    QString stasheryStatusTitle() const;
    QString stasheryStatusSymbol() const;
    // The Filebase button: the status with each word capitalised, and its symbol.
    static QString capitalised(const QString &status);
    static QString filebaseStatusSymbol(const QString &status);
    // The preview addresses; nothing when there is none to open (a debug line says so).
    std::optional<QUrl> stasheryPreview() const;
    std::optional<QUrl> filebasePreview() const;

Q_SIGNALS:
    void pinStatusChanged();
    void dismissRequested();

private:
    QPointer<Model::MyVorletModel> m_site;
    QPointer<Store::VorletStore> m_store;
    SiteSheetServices m_services;
};

} // namespace Vorlet::Views
