#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Vorlet::Media {

class VorletDownloadsItemView;
class VorletDownloadsViewModel;

// The list of the downloads model, newest first, above a bar with "Clear". A click selects a
// row; the selection is the model's.
class VorletDownloadsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletDownloadsView)

public:
    explicit VorletDownloadsView(VorletDownloadsViewModel &model, QWidget *parent = nullptr);

    // The rows from top to bottom.
    [[nodiscard]] QList<VorletDownloadsItemView *> rows() const;
    // The position of the selected row; -1 when no listed row is selected.
    [[nodiscard]] int selectedRow() const;
    [[nodiscard]] QPushButton *clearButton() const { return m_clear; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reload();
    void showSelection();

    VorletDownloadsViewModel &m_model;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<VorletDownloadsItemView *> m_ordered;
    QPushButton *m_clear = nullptr;
};

} // namespace Vorlet::Media
