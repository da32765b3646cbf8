#pragma once

#include "sitesheetservices.h"

#include <model/jsonreader.h>

#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace Vorlet::Model {
class MyVorletModel;
}
namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

class TabbedSheetFrame;

// The template-level settings sheet, 560 points wide: the minting addresses and the RPC
// endpoints the site's template declares. OK merges the edits into the site's template
// settings, copies them to the public folder and publishes; nothing is rendered.
class MintSettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MintSettingsView)
public:
    static const QStringList &settingKeys();
    static inline const QString saveFailureTitle = QStringLiteral("Failed to Save Template Settings");

    MintSettingsView(Model::MyVorletModel &site, Store::VorletStore &store, SiteSheetServices services,
                     QWidget *parent = nullptr);

    TabbedSheetFrame *frame() const { return m_frame; }
    QLineEdit *field(const QString &key) const;
    const Model::StringMap &userSettings() const { return m_userSettings; }
    // The text a key's field shows: the edited or stored value, else the template's default.
    QString settingValue(const QString &key) const;

    void ok();

Q_SIGNALS:
    void dismissRequested();

private:
    QPointer<Model::MyVorletModel> m_site;
    QPointer<Store::VorletStore> m_store;
    SiteSheetServices m_services;
    std::optional<QMap<QString, Render::TemplateSetting>> m_declared;
    Model::StringMap m_userSettings;
    TabbedSheetFrame *m_frame;
};

} // namespace Vorlet::Views
