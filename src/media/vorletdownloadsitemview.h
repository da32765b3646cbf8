#pragma once

#include "vorletdownloaditem.h"

#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QStackedLayout;
class QToolButton;

namespace Vorlet::Media {

class VorletDownloadsViewModel;

// One row of the downloads list: a progress bar with a pause or stop control while the
// download runs; afterwards its name and date with one control that resumes it or shows the
// finished file. It follows the download on the model's tick and never goes back to running.
class VorletDownloadsItemView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletDownloadsItemView)

public:
    VorletDownloadsItemView(VorletDownloadsViewModel &model, VorletDownloadItem item, QWidget *parent = nullptr);

    [[nodiscard]] const VorletDownloadItem &item() const { return m_item; }
    [[nodiscard]] VorletDownloadItemStatus downloadStatus() const { return m_status; }
    void refreshStatus();

    // The finished file: the download's file name in the user's Downloads folder, when it is there.
    [[nodiscard]] std::optional<QString> localFilePath() const;
    void showInFolder();
    void openFile();
    void copyAddress();
    void removeFromList();
    void statusButtonAction();
    [[nodiscard]] QToolButton *controlButton() const { return m_control; }
    [[nodiscard]] QToolButton *statusButton() const { return m_statusButton; }
    [[nodiscard]] QProgressBar *progressBar() const { return m_progress; }

    // Whether opening the file would run it (a program, script or desktop entry): such files
    // are shown in their folder instead.
    [[nodiscard]] static bool runsWhenOpened(const QString &path);

    static constexpr int rowHeight = 64;

Q_SIGNALS:
    // The file could not be found; the row has shown its alert.
    void failedToLocateFile();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void present();
    void alertMissingFile();

    VorletDownloadsViewModel &m_model;
    VorletDownloadItem m_item;
    VorletDownloadItemStatus m_status = VorletDownloadItemStatus::Downloading;
    QStackedLayout *m_stack = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    QToolButton *m_control = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_date = nullptr;
    QToolButton *m_statusButton = nullptr;
};

} // namespace Vorlet::Media
