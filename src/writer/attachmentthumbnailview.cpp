/*
 * Draws one attachment tile, reacts to the pointer over it and shows an enlarged picture in a
 * separate window. Enter and leave events go through hoverChanged, which sets the flag that
 * painting and clicks depend on and, for images, restarts a one-shot timer whose timeout opens or
 * closes the preview. Clicks post the markup to the draft's editor or delete the attachment. The
 * attachment is held by a QPointer, so it can become null while the tile lives. Tiles of one draft
 * share the preview's screen height through QSettings.
 */
#include "attachmentthumbnailview.h"

#include "draftmodel.h"
#include "tr.h"
#include "writertextview.h"

#include <model/attachment.h>
#include <model/checkednames.h>
#include <model/notificationcenter.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/symbolicons.h>

#include <QCryptographicHash>
#include <QCursor>
#include <QEnterEvent>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

// The fill behind the plus sign (light and dark).
static QColor selectedFillColor()
{
    return Views::AppPalette::isDark() ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
}

AttachmentThumbnailView::AttachmentThumbnailView(DraftModel &draft, Model::Attachment &attachment, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_attachment(&attachment)
{
    setFixedSize(leading + side + trailing, 80);
    setToolTip(attachment.name());
    // A draft read by the library's worker at start has no thumbnails yet: made here, on the
    // GUI thread, the first time the tray shows the attachment.
    if (attachment.thumbnail().isNull())
        attachment.loadThumbnail();
    setMouseTracking(true);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(hoverDelayMilliseconds);
    // The state at the timeout counts as well as the one at the start: if the pointer has left by
    // then, the preview is closed instead of opened.
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] {
        if (m_isShowingControl && m_hoveringWhenStarted) {
            showPreview();
        } else if (m_isShowingControl) {
            if (m_hoverWindow)
                m_hoverWindow->close();
            m_hoverWindow.clear();
            forgetPosition();
        } else {
            closeHoverWindow();
        }
    });
}

AttachmentThumbnailView::~AttachmentThumbnailView()
{
    // The preview is a top-level window without a parent, so Qt does not delete it along with the
    // tile.
    if (m_hoverWindow)
        m_hoverWindow->deleteLater();
}

QString AttachmentThumbnailView::attachmentName() const
{
    return m_attachment ? m_attachment->name() : QString();
}

void AttachmentThumbnailView::setShowsHeroBadge(bool shows)
{
    if (m_showsHeroBadge == shows)
        return;
    m_showsHeroBadge = shows;
    update();
}

bool AttachmentThumbnailView::hasInsertControl() const
{
    return m_attachment
           && (m_attachment->type() == Model::AttachmentType::Image || m_attachment->type() == Model::AttachmentType::File);
}

void AttachmentThumbnailView::insertMarkup()
{
    if (!m_attachment)
        return;
    // The notification's name is made from the draft's id, which ties it to that draft's editor.
    // An attachment without markup posts nothing.
    if (const std::optional<QString> markup = m_attachment->markup())
        Model::NotificationCenter::instance().post(WriterTextView::insertNotification(m_draft.idString()), *markup);
}

void AttachmentThumbnailView::removeAttachment()
{
    if (!m_attachment)
        return;
    closeHoverWindow();
    // Name and markup are read before the draft deletes the attachment; nothing here uses the
    // attachment after that call.
    const QString name = m_attachment->name();
    if (const std::optional<QString> markup = m_attachment->markup())
        Model::NotificationCenter::instance().post(WriterTextView::removeNotification(m_draft.idString()), *markup);
    m_draft.deleteAttachment(name);
}

// The flag and the repaint apply to any attachment, the timer only to images. Leaving closes the
// preview at once and restarts the timer, which also cancels a waiting preview: after 400 ms on
// the tile and a leave, the timeout finds m_isShowingControl false and opens nothing.
void AttachmentThumbnailView::hoverChanged(bool hovering)
{
    m_isShowingControl = hovering;
    update();
    if (!m_attachment || m_attachment->type() != Model::AttachmentType::Image)
        return;
    if (!hovering)
        closeHoverWindow();
    m_hoveringWhenStarted = hovering;
    m_hoverTimer.start();
}

QSize AttachmentThumbnailView::previewSize(QSize image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return {};
    // A picture of 1000 by 500 gives min(400, 500) = 400 wide and 400 / 2 = 200 high; 300 by 200
    // gives 150 by 100. A very flat one can round to height 0, which showPreview treats as nothing
    // to show.
    const double width = std::min(400.0, image.width() / 2.0);
    const double height = width / (double(image.width()) / double(image.height()));
    return QSize(qRound(width), qRound(height));
}

QString AttachmentThumbnailView::positionKey(const DraftModel &draft)
{
    // Hashing turns the folder's URL into 32 hex digits, so the key has no slashes, which
    // QSettings would read as groups.
    const QByteArray address = QUrl::fromLocalFile(draft.basePath()).toString().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(address, QCryptographicHash::Md5).toHex());
}

void AttachmentThumbnailView::forgetPosition()
{
    QSettings().remove(positionKey(m_draft));
}

void AttachmentThumbnailView::closeHoverWindow()
{
    // WA_DeleteOnClose deletes the panel only after control returns to the event loop, so the
    // pointer is cleared here. The stored height is dropped even when no preview is open.
    if (m_hoverWindow && m_hoverWindow->isVisible()) {
        m_hoverWindow->close();
        m_hoverWindow.clear();
    }
    forgetPosition();
}

void AttachmentThumbnailView::showPreview()
{
    // An unresolved path or an unreadable file leaves a null image, whose preview size is empty,
    // so both end in the early return below.
    const Result<QString> path = Model::attachmentPathIn(m_draft.attachmentsPath(), attachmentName());
    QImage image;
    if (path)
        image = QImageReader(*path).read();
    const QSize size = previewSize(image.size());
    if (size.isEmpty()) {
        if (m_hoverWindow)
            m_hoverWindow->close();
        m_hoverWindow.clear();
        forgetPosition();
        return;
    }
    // Closed directly, since closeHoverWindow would also drop the stored height that the new panel
    // takes over.
    if (m_hoverWindow)
        m_hoverWindow->close();
    // A bare floating picture, like a tooltip: no frame, no title, never focused.
    auto *panel = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setWindowTitle(attachmentName());
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *picture = new QLabel(panel);
    picture->setObjectName(u"preview"_s);
    // Scaled to device pixels, then fitted into the logical size by setScaledContents, which keeps
    // it sharp on dense screens: 400 by 200 at ratio 2 holds 800 by 400 pixels.
    picture->setPixmap(QPixmap::fromImage(image.scaled(size * devicePixelRatioF(), Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation)));
    picture->setFixedSize(size);
    picture->setScaledContents(true);
    layout->addWidget(picture);

    // The panel opens right of the pointer, its lower edge at the pointer's height; the
    // draft's panels keep the first height until a preview closes.
    const QPoint pointer = QCursor::pos();
    QSettings settings;
    const QString key = positionKey(m_draft);
    int bottom = pointer.y();
    if (settings.contains(key))
        bottom = int(settings.value(key).toFloat());
    else
        settings.setValue(key, float(pointer.y()));
    // The stored value is the lower edge: with 460 stored, the pointer at y 500 and a height of
    // 200, the top lands at 260.
    panel->move(pointer.x() + 64, bottom - size.height());
    panel->show();
    m_hoverWindow = panel;
}

QRect AttachmentThumbnailView::insertControlRect() const
{
    return QRect(leading + 4, 10 + 4, side - 8, side - 8);
}

QRect AttachmentThumbnailView::removeControlRect() const
{
    // Gives x 36, y 12, 12 by 12, centred across the tile at x 42. It overlaps the insert square,
    // which starts at y 14.
    return QRect(leading + side / 2 - 6, 10 + 2, 12, 12);
}

void AttachmentThumbnailView::paintEvent(QPaintEvent *)
{
    if (!m_attachment)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect tile(leading, 10, side, side);
    const QImage thumbnail = m_attachment->thumbnail();
    if (!thumbnail.isNull()) {
        const QRect frame = tile.adjusted(0, 4, 0, -4);
        // The thumbnail fills the 60 by 52 frame as far as its proportions allow; 200 by 100
        // becomes 60 by 30.
        const QSize fitted = thumbnail.size().scaled(frame.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), fitted);
        target.moveCenter(frame.center());
        QPainterPath clip;
        clip.addRoundedRect(target, 3, 3);
        painter.setClipPath(clip);
        painter.drawImage(target, thumbnail);
        // Without this the badge and the controls would be cut to the thumbnail's rounded outline.
        painter.setClipping(false);
    }
    if (m_showsHeroBadge) {
        QFont font = this->font();
        font.setPixelSize(8);
        painter.setFont(font);
        const QString text = Tr::tr("Hero Image");
        QRect badge = painter.fontMetrics().boundingRect(text).adjusted(-3, -1, 3, 1);
        badge.moveCenter(QPoint(tile.center().x(), tile.bottom() - badge.height() / 2 - 4));
        QPainterPath shape;
        shape.addRoundedRect(badge, 4, 4);
        painter.fillPath(shape, QColor(0, 0, 0, 128));
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, text);
    }
    if (!m_isShowingControl)
        return;
    if (hasInsertControl()) {
        QPainterPath fill;
        fill.addRoundedRect(insertControlRect(), 4, 4);
        QColor color = selectedFillColor();
        color.setAlphaF(0.4);
        painter.fillPath(fill, color);
        QRect symbol(0, 0, 24, 24);
        symbol.moveCenter(insertControlRect().center());
        Views::SymbolIcons::icon(u"plus"_s, Views::AppPalette::secondaryText()).paint(&painter, symbol);
    }
    // The cross: a disc in the text colour with the cross cut out of it.
    const QRectF cross = removeControlRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Text));
    painter.drawEllipse(cross);
    painter.setPen(QPen(palette().color(QPalette::Base), 1.5, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = cross.center();
    painter.drawLine(c + QPointF(-2.5, -2.5), c + QPointF(2.5, 2.5));
    painter.drawLine(c + QPointF(-2.5, 2.5), c + QPointF(2.5, -2.5));
}

void AttachmentThumbnailView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    hoverChanged(true);
}

void AttachmentThumbnailView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    hoverChanged(false);
}

void AttachmentThumbnailView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_isShowingControl)
        return;
    // The cross is tested first, with a margin of 3 that makes its target 18 by 18; where it
    // overlaps the insert square, a click removes.
    if (removeControlRect().adjusted(-3, -3, 3, 3).contains(event->position().toPoint()))
        removeAttachment();
    else if (hasInsertControl() && insertControlRect().contains(event->position().toPoint()))
        insertMarkup();
}

} // namespace Vorlet::Writer
