/*
 * Draws one row of the downloads list and carries out its commands. Two stacked pages share the
 * row: a progress bar with a control button while the download runs, and name, date and a status
 * button otherwise. On each tick of the model refreshStatus() reads the download into m_status,
 * and present() turns that status into the visible page, texts and icons. Clicks and the context
 * menu act on the download or, through localFilePath(), on the file on disk. The row keeps a
 * reference to the model, which must outlive it.
 */
#include "vorletdownloadsitemview.h"

#include "media/tr.h"
#include "vorletdownloadsviewmodel.h"

#include <views/widgets/apppalette.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/usertext.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

static QToolButton *symbolButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(12, 12));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

VorletDownloadsItemView::VorletDownloadsItemView(VorletDownloadsViewModel &model, VorletDownloadItem item, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_item(std::move(item))
{
    setObjectName(u"VorletDownloadsItemView"_s);
    setFixedHeight(rowHeight);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 2, 8, 2);
    auto *pages = new QWidget(this);
    outer->addWidget(pages);
    // Page 0 is the running page and page 1 the other; present() selects them by index, so the
    // order of the two addWidget() calls on the stack matters.
    m_stack = new QStackedLayout(pages);

    auto *running = new QWidget(pages);
    auto *runningRow = new QHBoxLayout(running);
    runningRow->setContentsMargins(0, 0, 0, 0);
    auto *bars = new QVBoxLayout;
    m_progress = new QProgressBar(running);
    // A thousand steps let the bar move by a tenth of a percent.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_progressText = new QLabel(running);
    QFont small = m_progressText->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_progressText->setFont(small);
    bars->addStretch();
    bars->addWidget(new QLabel(m_item.name(), running));
    bars->addWidget(m_progress);
    bars->addWidget(m_progressText);
    bars->addStretch();
    runningRow->addLayout(bars, 1);
    runningRow->addSpacing(10);
    m_control = symbolButton(running);
    runningRow->addWidget(m_control);
    m_stack->addWidget(running);

    auto *done = new QWidget(pages);
    auto *doneRow = new QHBoxLayout(done);
    doneRow->setContentsMargins(0, 0, 0, 0);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(8);
    m_name = new QLabel(m_item.name(), done);
    m_date = new QLabel(QLocale().toString(m_item.created.date(), QLocale::ShortFormat) + u' '
                            + QLocale().toString(m_item.created.time(), u"HH:mm:ss"_s),
                        done);
    m_date->setFont(small);
    QPalette secondary = m_date->palette();
    secondary.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    m_date->setPalette(secondary);
    lines->addStretch();
    lines->addWidget(m_name);
    lines->addWidget(m_date);
    lines->addStretch();
    doneRow->addLayout(lines, 1);
    m_statusButton = symbolButton(done);
    doneRow->addWidget(m_statusButton);
    m_stack->addWidget(done);

    // Asks the download at click time, so the click follows the state of that moment and not the
    // icon last drawn.
    connect(m_control, &QToolButton::clicked, this, [this] {
        if (!m_item.download)
            return;
        if (m_item.download->isPausable())
            m_item.download->pause();
        else if (m_item.download->isCancellable())
            m_item.download->cancel();
    });
    connect(m_statusButton, &QToolButton::clicked, this, &VorletDownloadsItemView::statusButtonAction);
    // The tick drives the row; nothing here listens to the download itself.
    connect(&m_model, &VorletDownloadsViewModel::tick, this, &VorletDownloadsItemView::refreshStatus);
    m_model.subscribe(this);
    present();
}

void VorletDownloadsItemView::refreshStatus()
{
    if (m_item.download) {
        // The order decides: a completed download counts as finished before its paused and
        // cancelled states are looked at.
        if (m_item.download->fractionCompleted() >= 1)
            m_status = VorletDownloadItemStatus::Finished;
        else if (m_item.download->isPaused())
            m_status = VorletDownloadItemStatus::Paused;
        else if (m_item.download->isCancelled())
            m_status = VorletDownloadItemStatus::Cancelled;
    }
    present();
}

void VorletDownloadsItemView::present()
{
    const DownloadProgress *download = m_item.download.get();
    if (m_status == VorletDownloadItemStatus::Downloading) {
        m_stack->setCurrentIndex(0);
        // A fraction of 0.2567 gives step 256, as the cast cuts the rest off.
        m_progress->setValue(download ? int(download->fractionCompleted() * 1000) : 0);
        m_progressText->setText(download ? download->description() : QString());
        const bool pausable = download && download->isPausable();
        const bool cancellable = download && download->isCancellable();
        // With no download both are false and the button disappears.
        m_control->setVisible(pausable || cancellable);
        m_control->setIcon(Views::SymbolIcons::icon(pausable ? u"pause.circle.fill"_s : u"stop.circle.fill"_s));
        m_control->setToolTip(pausable ? Tr::tr("Pause") : Tr::tr("Stop"));
        return;
    }
    m_stack->setCurrentIndex(1);
    // Read again on each call, as the file name comes from the live request.
    Views::UserText::show(m_name, m_item.name());
    const bool finished = m_status == VorletDownloadItemStatus::Finished;
    m_statusButton->setIcon(Views::SymbolIcons::icon(finished ? u"magnifyingglass.circle.fill"_s : u"play.circle.fill"_s));
    m_statusButton->setToolTip(finished ? Tr::tr("Show in Folder") : Tr::tr("Resume"));
}

// Takes just the file name from the download and looks for it in the user's standard download
// folder. Gives nothing when there is no download, no name, no such folder or no file at that path
// at this moment; showInFolder() and openFile() answer that with the missing file alert.
std::optional<QString> VorletDownloadsItemView::localFilePath() const
{
    const std::optional<QUrl> file = m_item.download ? m_item.download->fileURL() : std::nullopt;
    if (!file)
        return std::nullopt;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = QDir(folder).filePath(file->fileName());
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

// Decides for openFile() whether a file is revealed and not launched. The type comes from name and
// content together, and inherits() matches a listed type itself as well as types derived from it,
// so a subtype needs no entry of its own.
bool VorletDownloadsItemView::runsWhenOpened(const QString &path)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path);
    static const QStringList programs{
        u"application/x-executable"_s, u"application/x-sharedlib"_s, u"application/x-pie-executable"_s,
        u"application/x-shellscript"_s, u"application/x-desktop"_s, u"application/x-ms-dos-executable"_s,
        u"application/x-msdownload"_s, u"application/x-msi"_s, u"application/x-java-archive"_s,
        u"application/x-executable-script"_s, u"text/x-python"_s, u"text/x-python3"_s, u"application/x-perl"_s,
        u"application/x-ruby"_s, u"application/x-appimage"_s, u"application/vnd.appimage"_s,
        u"application/x-bat"_s, u"application/javascript"_s, u"application/x-deb"_s, u"application/vnd.debian.binary-package"_s};
    for (const QString &program : programs) {
        if (type.inherits(program))
            return true;
    }
    return false;
}

// The signal goes out before the box is shown. open() returns at once, so callers are not held up,
// and the box deletes itself when closed.
void VorletDownloadsItemView::alertMissingFile()
{
    Q_EMIT failedToLocateFile();
    auto *alert = new QMessageBox(QMessageBox::Warning, Tr::tr("Failed to locate downloaded file."),
                                  Tr::tr("Failed to locate downloaded file."), QMessageBox::NoButton, this);
    alert->setObjectName(u"failedToLocateFileAlert"_s);
    alert->setInformativeText(Tr::tr("Please try to redownload it from article."));
    alert->addButton(Tr::tr("Dismiss"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

void VorletDownloadsItemView::showInFolder()
{
    if (const std::optional<QString> path = localFilePath())
        Views::DesktopOpener::revealFile(*path);
    else
        alertMissingFile();
}

void VorletDownloadsItemView::openFile()
{
    // Looked up on each call, since the file may have been moved or deleted meanwhile.
    const std::optional<QString> path = localFilePath();
    if (!path)
        alertMissingFile();
    else if (runsWhenOpened(*path))
        Views::DesktopOpener::revealFile(*path);
    else
        Views::DesktopOpener::open(QUrl::fromLocalFile(*path));
}

void VorletDownloadsItemView::copyAddress()
{
    const QUrl address = m_item.download ? m_item.download->originalURL() : QUrl();
    // Leaves the clipboard as it is when there is no address.
    if (address.isEmpty())
        return;
    QApplication::clipboard()->setText(address.toString(QUrl::FullyEncoded));
}

void VorletDownloadsItemView::removeFromList()
{
    // The item and the model pointer are copied so that the queued call does not touch this row,
    // which may be gone by then. With the model as context, the call is dropped if the model is
    // destroyed first.
    const VorletDownloadItem item = m_item;
    VorletDownloadsViewModel *model = &m_model;
    QMetaObject::invokeMethod(model, [model, item] { model->cancelDownload(item); }, Qt::QueuedConnection);
}

void VorletDownloadsItemView::statusButtonAction()
{
    switch (m_status) {
    case VorletDownloadItemStatus::Paused:
    case VorletDownloadItemStatus::Cancelled:
        if (m_item.download)
            m_item.download->resume();
        break;
    case VorletDownloadItemStatus::Finished:
        showInFolder();
        break;
    // The button sits on the page that is hidden in this state, so there is nothing to do.
    case VorletDownloadItemStatus::Downloading:
        break;
    }
}

void VorletDownloadsItemView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        present(); // the symbols take the new text colour
}

void VorletDownloadsItemView::contextMenuEvent(QContextMenuEvent *event)
{
    // popup() does not block, so the menu lives on the heap and deletes itself on closing.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(Tr::tr("Open"), this, &VorletDownloadsItemView::openFile);
    menu->addAction(Tr::tr("Show in Folder"), this, &VorletDownloadsItemView::showInFolder);
    menu->addAction(Tr::tr("Copy Address"), this, &VorletDownloadsItemView::copyAddress);
    menu->addAction(Tr::tr("Remove from List"), this, &VorletDownloadsItemView::removeFromList);
    menu->popup(event->globalPos());
}

} // namespace Vorlet::Media
