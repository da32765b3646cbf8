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

// The template-level settings sheet, 560 points wide: the settings the site's template offers
// (its colour, its lines of text), then the minting addresses and the chains' RPC endpoints,
// captioned as the template declares them. OK merges the edits into the site's template
// settings and copies them to the public folder; an edit of a setting the template renders
// rebuilds the site (which then publishes), other edits are published as they are.
class MintSettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MintSettingsView)
public:
    // The minting settings, in the order shown ("separator…" a divider, "label:…" a note).
    static const QStringList &settingKeys();
    // The chain logo before a key's caption ("eth-logo", ...), empty for none.
    static QString logoName(const QString &key);
    // A minting key's caption when the template does not declare it.
    static QString ownCaption(const QString &key);
    static inline const QString saveFailureTitle = QStringLiteral("Failed to Save Template Settings");

    MintSettingsView(Model::MyVorletModel &site, Store::VorletStore &store, SiteSheetServices services,
                     QWidget *parent = nullptr);

    TabbedSheetFrame *frame() const { return m_frame; }
    QLineEdit *field(const QString &key) const;
    const Model::StringMap &userSettings() const { return m_userSettings; }
    // The text a key's field shows: the edited or stored value, else the template's default.
    QString settingValue(const QString &key) const;

    void ok();
    // The template's own settings shown above the minting ones, in its order.
    QStringList templateKeys() const;
    // Whether OK changes a setting the template renders into the pages.
    bool changesPages() const;

Q_SIGNALS:
    void dismissRequested();

private:
    void addSettingRow(QWidget *page, const QString &key, const QString &fallbackCaption);

    QPointer<Model::MyVorletModel> m_site;
    QPointer<Store::VorletStore> m_store;
    SiteSheetServices m_services;
    std::optional<QMap<QString, Render::TemplateSetting>> m_declared;
    Model::StringMap m_stored;
    Model::StringMap m_userSettings;
    TabbedSheetFrame *m_frame;
};

} // namespace Vorlet::Views
