#pragma once

#include <QDialog>
#include <QList>

#include <functional>

namespace Vorlet::Model {
class MyVorletModel;
}
namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

// The sheet "Choose Site to Import Posts": the store's own sites, each a row with its avatar,
// name and description; a click imports the waiting packages into that site, "Cancel" drops
// them. 360 by 480. It closes itself when the store's picker flag goes down.
class ImportArticlesSitePicker final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportArticlesSitePicker)
public:
    using Choose = std::function<void(Model::MyVorletModel *site)>;

    // A row calls `choose` (the application's: the import of the waiting packages into that site).
    ImportArticlesSitePicker(Store::VorletStore &store, Choose choose, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *siteRow(Model::MyVorletModel *site);
    // The bands and the descriptions take their colours from the sheet's palette, again
    // whenever it changes (light and dark).
    void applyColors();

    Store::VorletStore &m_store;
    Choose m_choose;
    QList<QWidget *> m_bands;
    QList<QWidget *> m_descriptions;
};

} // namespace Vorlet::Views
