/*
 * Shows the files of the shared view model on one of four stacked pages and turns the user's
 * actions into changes of that model. The file chooser, the remove commands, drops and pastes hand
 * their files to the model and leave the pages alone. The model's fileURLsChanged signal then runs
 * refresh, which rebuilds the tiles, picks the page and sets m_state. That state in turn decides,
 * through takesDrops, whether drops and pastes are accepted. The media player is made for the
 * first single movie and kept for later ones.
 */
#include "vorletquickshareattachmentview.h"

#include "vorletquicksharedropdelegate.h"
#include "vorletquicksharetile.h"
#include "vorletquicksharevideoview.h"

#include <model/attachmenttype.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/openpanel.h>
#include <writer/tr.h>
#include <writer/vorletquickshareviewmodel.h>

#include <QApplication>
#include <QCoroTask>
#include <QAudioOutput>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

// The strip's tiles leave room below them for its scroll bar inside the 180 of the region.
static constexpr int stripTileSide = VorletQuickShareAttachmentView::regionHeight - 20;

VorletQuickShareAttachmentView::VorletQuickShareAttachmentView(VorletQuickShareViewModel &model, bool editionExtras,
                                                               QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_editionExtras(editionExtras)
    , m_dropDelegate(std::make_unique<VorletQuickShareDropDelegate>(model))
{
    setFixedHeight(regionHeight);
    m_pages = new QStackedLayout(this);

    m_empty = new QWidget(this);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    m_addButton = new QPushButton(Tr::tr("Add Attachments..."), m_empty);
    // In a dialog a push button is otherwise an auto-default one, and Return could open the file
    // chooser.
    m_addButton->setAutoDefault(false);
    connect(m_addButton, &QPushButton::clicked, this, &VorletQuickShareAttachmentView::chooseAttachments);
    emptyLayout->addWidget(m_addButton, 0, Qt::AlignHCenter);
    auto *hint = new QLabel(Tr::tr("Or drag and drop images here."), m_empty);
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    hint->setPalette(hintPalette);
    emptyLayout->addWidget(hint, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_pages->addWidget(m_empty);

    m_video = new VorletQuickShareVideoView(this);
    m_video->setMinimumHeight(regionHeight);
    m_video->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_video, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(Tr::tr("Remove Video"), this, &VorletQuickShareAttachmentView::removeVideo);
        menu.exec(m_video->mapToGlobal(at));
    });
    m_pages->addWidget(m_video);

    m_single = new QWidget(this);
    m_singleLayout = new QHBoxLayout(m_single);
    m_singleLayout->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_single);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_stripContent = new QWidget(scroll);
    m_stripContent->setAutoFillBackground(false);
    m_stripLayout = new QHBoxLayout(m_stripContent);
    m_stripLayout->setContentsMargins(12, 0, 12, 0);
    m_stripLayout->setSpacing(8);
    // The content gets its layout before it is handed over, as QScrollArea requires for it to
    // show.
    scroll->setWidget(m_stripContent);
    m_strip = scroll;
    m_pages->addWidget(m_strip);

    // Without the extras the widget neither receives drags nor takes the focus, and takesDrops
    // stays false as a second guard.
    if (m_editionExtras) {
        setAcceptDrops(true);
        setFocusPolicy(Qt::StrongFocus); // the Paste command reaches the empty area
    }
    connect(&m_model, &VorletQuickShareViewModel::fileURLsChanged, this, &VorletQuickShareAttachmentView::refresh);
    // The model may hold files already, for which no signal will come, so the first page is chosen
    // here.
    refresh();
}

VorletQuickShareAttachmentView::~VorletQuickShareAttachmentView()
{
    // Playback ends while the audio output and the video widget still exist: m_audio is declared
    // after m_player and so is destroyed before it, and the child widgets go last, with the
    // QWidget base.
    if (m_player)
        m_player->stop();
}

QList<QWidget *> VorletQuickShareAttachmentView::tiles() const
{
    QList<QWidget *> found;
    // At most one of the two pages has tiles, because refresh clears both before it fills one.
    // Only direct children count, so nothing nested inside a tile is listed.
    for (QWidget *page : {m_single, m_stripContent}) {
        for (VorletQuickShareTile *tile : page->findChildren<VorletQuickShareTile *>(Qt::FindDirectChildrenOnly))
            found.append(tile);
    }
    return found;
}

void VorletQuickShareAttachmentView::clearTiles()
{
    // Deleted at once rather than later, so that tiles() and the layouts hold no old tile when
    // refresh adds the new ones.
    for (QWidget *tile : tiles())
        delete tile;
    // Deleting a widget also takes it out of its layout. What remains is the stretch at the end of
    // the strip, which would otherwise pile up with every refresh.
    while (QLayoutItem *item = m_stripLayout->takeAt(0))
        delete item;
    while (QLayoutItem *item = m_singleLayout->takeAt(0))
        delete item;
}

void VorletQuickShareAttachmentView::refresh()
{
    const QList<QUrl> files = m_model.fileURLs();
    clearTiles();
    // A movie plays only when it is the sole file. Adding a picture to it gives two files, so the
    // player stops and both appear as tiles in the strip.
    const bool singleVideo = files.size() == 1
        && Model::attachmentTypeFromFile(files.first().toLocalFile()) == Model::AttachmentType::Video;
    // Forgetting the URL matters: if the same movie becomes the sole file again, playVideo would
    // otherwise take it for the one already playing and leave it stopped.
    if (!singleVideo && m_player) {
        m_player->stop();
        m_videoUrl.clear();
        m_video->clear();
    }
    if (files.isEmpty()) {
        m_state = State::Empty;
        m_pages->setCurrentWidget(m_empty);
        return;
    }
    if (singleVideo) {
        m_state = State::Video;
        m_pages->setCurrentWidget(m_video);
        playVideo(files.first());
        return;
    }
    // Every file shows: a picture as itself, a sound or a document as its icon and name. Each
    // tile's menu takes its file off the post.
    const auto tileFor = [this](int index, QWidget *page, int side) {
        const QString path = m_model.fileURLs().at(index).toLocalFile();
        VorletQuickShareTile *tile = VorletQuickShareTile::make(path, m_editionExtras, page, side);
        // make may return null for a file; forFile then supplies the tile, so no file is left out
        // of the display.
        if (!tile)
            tile = VorletQuickShareTile::forFile(path, page, side);
        tile->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tile, &QWidget::customContextMenuRequested, tile, [this, tile, index](const QPoint &at) {
            QMenu menu(tile);
            menu.addAction(Tr::tr("Remove Attachment"), this, [this, index] { removeAttachment(index); });
            menu.exec(tile->mapToGlobal(at));
        });
        return tile;
    };
    if (files.size() == 1) {
        m_singleLayout->addWidget(tileFor(0, m_single, VorletQuickShareTile::side), 0, Qt::AlignCenter);
        m_state = State::Single;
        m_pages->setCurrentWidget(m_single);
        return;
    }
    m_state = State::Strip;
    // Tiles are tied to positions, not URLs, so a file listed twice gets two tiles.
    for (int index = 0; index < files.size(); ++index) {
        // A video among several files is posted as an attachment like the others.
        m_stripLayout->addWidget(tileFor(index, m_stripContent, stripTileSide), 0, Qt::AlignVCenter);
    }
    // The stretch takes the spare width and keeps a few tiles together at the left.
    m_stripLayout->addStretch();
    m_pages->setCurrentWidget(m_strip);
}

void VorletQuickShareAttachmentView::playVideo(const QUrl &url)
{
    // A refresh that leaves the same movie in place must not restart it from the beginning.
    if (m_player && m_videoUrl == url)
        return;
    // Player and audio output are made once and stay connected to the same video sink; later
    // movies only change the source.
    if (!m_player) {
        m_player = std::make_unique<QMediaPlayer>();
        m_audio = std::make_unique<QAudioOutput>();
        m_player->setAudioOutput(m_audio.get());
        m_player->setVideoOutput(m_video->videoSink());
    }
    m_videoUrl = url;
    m_player->setSource(url);
    m_player->play();
}

void VorletQuickShareAttachmentView::removeVideo()
{
    if (m_player)
        m_player->pause();
    QList<QUrl> files = m_model.fileURLs();
    // Falls back to the first file when no movie has been started. removeAll drops every entry
    // equal to the URL, unlike removeAttachment, which takes out a single position. The model's
    // signal then brings refresh, which stops the paused player.
    files.removeAll(m_videoUrl.isEmpty() && !files.isEmpty() ? files.first() : m_videoUrl);
    m_model.setFileURLs(files);
}

void VorletQuickShareAttachmentView::removeAttachment(int index)
{
    QList<QUrl> files = m_model.fileURLs();
    // An index outside the current list is ignored, and the model is not touched.
    if (index < 0 || index >= files.size())
        return;
    files.removeAt(index);
    m_model.setFileURLs(files);
}

void VorletQuickShareAttachmentView::chooseAttachments()
{
    Views::OpenPanelRequest request;
    request.message = Tr::tr("Choose attachments to publish");
    request.prompt = Tr::tr("Choose");
    request.multiple = true;
    request.nameFilters = {Tr::tr("Pictures and movies (%1)")
                               .arg(u"*.png *.jpg *.jpeg *.gif *.webp *.svg *.tiff *.tif *.heic *.mp4 *.m4v *.mov *.webm *.ogv *.mkv"_s),
                           Tr::tr("Sounds (%1)").arg(u"*.mp3 *.m4a *.aac *.ogg *.oga *.opus *.flac *.wav"_s),
                           Tr::tr("All files (*)")};
    const QStringList chosen = Views::OpenPanel::run(window(), request);
    // Nothing chosen, as after a cancel, keeps the present files.
    if (chosen.isEmpty())
        return;
    QList<QUrl> urls;
    for (const QString &path : chosen)
        urls.append(QUrl::fromLocalFile(path));
    // The choice replaces the model's list instead of adding to it. It is set from the event loop,
    // after this call has returned; with the model as context, the call is dropped if the model is
    // destroyed first.
    QTimer::singleShot(0, &m_model, [model = &m_model, urls] { model->setFileURLs(urls); });
}

bool VorletQuickShareAttachmentView::takesDrops() const
{
    // Once the composer holds a file, drops and pastes are refused until it is empty again.
    return m_editionExtras && m_state == State::Empty;
}

void VorletQuickShareAttachmentView::dragEnterEvent(QDragEnterEvent *event)
{
    if (takesDrops() && VorletQuickShareDropDelegate::validateDrop(event->mimeData())) {
        // Announced as a copy, so the source of the drag is not told to move its files.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VorletQuickShareAttachmentView::dragMoveEvent(QDragMoveEvent *event)
{
    // The data was checked when the drag entered. The state is asked again because files may
    // arrive while the drag hovers.
    if (takesDrops()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VorletQuickShareAttachmentView::dropEvent(QDropEvent *event)
{
    // performDrop comes last in the condition, so nothing is queued unless the state and the data
    // both pass.
    if (takesDrops() && VorletQuickShareDropDelegate::validateDrop(event->mimeData())
        && m_dropDelegate->performDrop(event->mimeData(), window())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VorletQuickShareAttachmentView::paste()
{
    if (!takesDrops())
        return;
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    // A copy: the pasteboard may change while the pictures are written.
    auto *copy = new QMimeData;
    // Only URLs and the image are carried over; other formats, such as text, are left behind.
    copy->setUrls(data->urls());
    if (data->hasImage())
        copy->setImageData(data->imageData());
    // The task works on the copy beyond this call, so the copy is freed in the callback that runs
    // once the task is done.
    QCoro::Task<std::optional<Result<>>> pasting = m_model.processPastedImages(copy);
    QCoro::connect(std::move(pasting), this, [copy](const std::optional<Result<>> &) { delete copy; });
}

void VorletQuickShareAttachmentView::keyPressEvent(QKeyEvent *event)
{
    // When pasting is not possible the key goes to QWidget, which ignores it and so lets the
    // parent have it.
    if (event->matches(QKeySequence::Paste) && takesDrops()) {
        paste();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VorletQuickShareAttachmentView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!takesDrops()) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction *pasteAction = menu.addAction(Tr::tr("Paste"), this, &VorletQuickShareAttachmentView::paste);
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // The entry is greyed out unless the clipboard has one of the two kinds of data that paste
    // copies.
    pasteAction->setEnabled(data && (data->hasUrls() || data->hasImage()));
    menu.exec(event->globalPos());
}

} // namespace Vorlet::Writer
