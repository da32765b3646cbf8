#pragma once

#include <aggregation/aggregationservices.h>

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QPlainTextEdit;
class QTabWidget;

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Views {

// The sheet that edits a site's aggregation sources and the reuse of the sources' post ids.
// It edits copies: "OK" stores them, saves the site and starts a run; "Aggregate Now" runs with
// what is stored; "Cancel" (or Escape) changes nothing. Each closes the sheet.
class AggregationSettings final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AggregationSettings)
public:
    static constexpr int CONTROL_CAPTION_WIDTH = 100;
    static constexpr int sheetWidth = 520;

    AggregationSettings(Model::MyVorletModel *site, Aggregation::AggregationServices services,
                        QWidget *parent = nullptr);

    QString selectedTab() const;

Q_SIGNALS:
    void dismissRequested();

private:
    void aggregateNow();
    void accept();

    QPointer<Model::MyVorletModel> m_site;
    Aggregation::AggregationServices m_services;
    QPlainTextEdit *m_newSites = nullptr;
    QCheckBox *m_reuseOriginalID = nullptr;
    QTabWidget *m_tabs = nullptr;
};

} // namespace Vorlet::Views
