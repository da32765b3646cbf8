#pragma once

#include <QWidget>

class QListWidget;
class QPushButton;

namespace Vorlet::Media {

class VorletDownloadsItemView;
class VorletDownloadsViewModel;

// The list of the downloads model, newest first, above a bar with "Clear".
class VorletDownloadsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletDownloadsView)

public:
    explicit VorletDownloadsView(VorletDownloadsViewModel &model, QWidget *parent = nullptr);

    [[nodiscard]] QList<VorletDownloadsItemView *> rows() const;
    [[nodiscard]] QPushButton *clearButton() const { return m_clear; }
    [[nodiscard]] QListWidget *list() const { return m_list; }

private:
    void reload();
    void showSelection();

    VorletDownloadsViewModel &m_model;
    QListWidget *m_list = nullptr;
    QPushButton *m_clear = nullptr;
};

} // namespace Vorlet::Media
