#pragma once

#include <QWidget>

class QPushButton;
class QTabWidget;

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Views {

// The frame the tabbed sheets share, inset by 20 points: the site's label at the top, the tabs,
// and "Cancel" (Escape) and "OK" at the bottom right. The sheet fills the tabs and connects the
// two buttons.
class TabbedSheetFrame final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TabbedSheetFrame)
public:
    TabbedSheetFrame(Model::MyVorletModel *site, int width, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *okButton() const { return m_ok; }
    // A tab page: a column with 16 points of padding and 8 between rows, rows at the top.
    QWidget *addPage(const QString &label, const QString &tag);
    QWidget *page(const QString &tag) const;
    // The page of the tab at `index` (its rows scroll when the screen is too low for them).
    QWidget *pageAt(int index) const;
    // Brings the tab of the page named `tag` to the front.
    void showPage(const QString &tag);

    // A row of a page: the caption in its column, then the control taking the rest.
    static void addRow(QWidget *page, const QString &caption, QWidget *control, int captionWidth,
                       bool captionAtTop = false);
    // A row of its own (a divider, a note) across the page.
    static void addWidgetRow(QWidget *page, QWidget *widget);
    // A row without caption: the control after an empty column of `indent` points.
    static void addIndentedRow(QWidget *page, QWidget *control, int indent);

Q_SIGNALS:
    void cancelRequested();
    void okRequested();

private:
    QTabWidget *m_tabs;
    QPushButton *m_cancel;
    QPushButton *m_ok;
};

} // namespace Vorlet::Views
