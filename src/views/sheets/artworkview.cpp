/*
 * Paints an avatar tile and turns clicks, menu choices and drops into calls of two actions given
 * at construction. The tile does not show a picked file by itself: in a tile made by forSite, the
 * upload action passes the file to the site, and the picture changes when the site's changed
 * signal calls setImage and setInitials. Those setters and the hover handlers only store a value
 * and ask for a repaint; paintEvent then draws from what is stored.
 */
#include "artworkview.h"

#include <views/widgets/apppalette.h>
#include <views/widgets/openpanel.h>
#include <views/widgets/tr.h>

#include <model/myvorletmodel.h>
#include <publish/debugline.h>
#include <model/myvorletavatar.h>

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

const QStringList &ArtworkView::dropEndings()
{
    static const QStringList endings{u"png"_s, u"jpeg"_s, u"tiff"_s, u"jpg"_s, u"webp"_s};
    return endings;
}

ArtworkView::ArtworkView(QUuid siteId, int side, int cornerRadius, UploadAction upload, DeleteAction remove,
                         QWidget *parent)
    : QWidget(parent)
    , m_siteId(siteId)
    , m_radius(cornerRadius)
    , m_upload(std::move(upload))
    , m_delete(std::move(remove))
{
    // A side of 80 makes a widget of 86 by 86. paintEvent takes the same 6 off again, so the two
    // numbers must change together.
    setFixedSize(side + 6, side + 6); // room for the shadow below
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(Tr::tr("Upload Artwork"));
}

ArtworkView *ArtworkView::forSite(Model::MyVorletModel &site, QWidget *parent)
{
    // The actions are stored in the tile, which may outlive the site; a guarded pointer turns them
    // into no-ops then.
    QPointer<Model::MyVorletModel> guarded(&site);
    const auto upload = [guarded](const QString &file) {
        if (!guarded)
            return;
        if (const Result<> done = Publish::updateAvatar(*guarded, file); !done)
            Publish::printDebugLine(u"failed to upload vorlet avatar: "_s + done.error().message);
    };
    const auto remove = [guarded] {
        if (!guarded)
            return;
        if (const Result<> done = Publish::removeAvatar(*guarded); !done)
            Publish::printDebugLine(u"failed to remove vorlet avatar: "_s + done.error().message);
    };
    // A radius of 40 is half the side of 80, which makes this tile a circle.
    auto *tile = new ArtworkView(site.id(), 80, 40, upload, remove, parent);
    const auto follow = [tile, guarded] {
        if (!guarded)
            return;
        tile->setImage(guarded->avatar());
        tile->setInitials(guarded->nameInitials());
    };
    // With the tile as context object, the connection ends when either the tile or the site is
    // destroyed.
    connect(&site, &Model::MyVorletModel::changed, tile, follow);
    // The signal reports later changes only, so the first picture and initials are fetched by
    // hand.
    follow();
    return tile;
}

void ArtworkView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void ArtworkView::setInitials(const QString &initials)
{
    m_initials = initials;
    update();
}

void ArtworkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = width() - 6;
    // With a side of 80 the tile spans 3 to 83 across and 1 to 81 down. The shadow, drawn 2 lower,
    // ends at 83 and still fits into the 86 pixels.
    const QRectF tile(3, 1, side, side);
    QPainterPath shape;
    shape.addRoundedRect(tile, m_radius, m_radius);
    // Filled before the clip is set, which would cut off the part of the shadow below the tile.
    painter.fillPath(shape.translated(0, 2), QColor(0, 0, 0, 26));
    painter.save();
    painter.setClipPath(shape);
    if (!m_image.isNull()) {
        // Scaled to device pixels for a sharp picture, then measured back in widget units. At a
        // ratio of 2, a 400 by 200 picture becomes 160 by 80 pixels and is drawn 80 by 40, centred
        // in the tile, with its proportions kept.
        const QImage scaled = m_image.scaled(tile.size().toSize() * devicePixelRatioF(), Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation);
        QRectF target(QPointF(), QSizeF(scaled.size()) / devicePixelRatioF());
        target.moveCenter(tile.center());
        painter.drawImage(target, scaled);
    } else {
        const auto [top, bottom] = Publish::avatarGradient(m_siteId);
        QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.fillRect(tile, gradient);
        QFont font(QString::fromUtf16(Publish::initialsFontFamily));
        font.setBold(true);
        font.setPixelSize(side / 2);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(tile, Qt::AlignCenter, m_initials);
    }
    // Drawn last inside the clip, so the shade covers picture or initials and takes the tile's
    // rounded shape.
    if (m_hovering) {
        painter.fillRect(tile, QColor(0, 0, 0, 128));
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(tile, Qt::AlignCenter, Tr::tr("Edit"));
    }
    // Drops the clip before the outline is drawn; half of the line's width lies outside the shape
    // and would be lost.
    painter.restore();
    painter.setPen(QPen(AppPalette::border(), 1));
    painter.drawPath(shape);
}

void ArtworkView::uploadChosenImage()
{
    OpenPanelRequest request;
    request.message = Tr::tr("Choose Artwork");
    request.prompt = Tr::tr("Choose");
    // PNG, JPEG, TIFF and WebP pictures only.
    request.nameFilters = {Tr::tr("Images (%1)").arg(u"*.png *.jpg *.jpeg *.tiff *.tif *.webp"_s)};
    const QStringList chosen = OpenPanel::run(this, request);
    if (chosen.isEmpty()) {
        Publish::printDebugLine(u"failed to choose image file."_s);
        return;
    }
    // Calling an empty std::function throws, so the check lets a tile exist without an upload
    // action.
    if (m_upload)
        m_upload(chosen.first());
}

QString ArtworkView::droppedImage(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    // An empty list gives an empty URL, which fails the test for a local file. Later URLs are not
    // looked at, even when the first is refused.
    const QUrl first = data->urls().value(0);
    // The suffix is what follows the last dot: "face.v2.png" gives "png".
    if (first.isLocalFile() && dropEndings().contains(QFileInfo(first.toLocalFile()).suffix()))
        return first.toLocalFile();
    return {};
}

void ArtworkView::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the tile after pressing on it cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        uploadChosenImage();
}

void ArtworkView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(Tr::tr("Upload Artwork"), this, &ArtworkView::uploadChosenImage);
    menu.addAction(Tr::tr("Delete Artwork"), this, [this] {
        if (m_delete)
            m_delete();
    });
    menu.exec(event->globalPos());
}

void ArtworkView::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void ArtworkView::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

void ArtworkView::dragEnterEvent(QDragEnterEvent *event)
{
    // This looks only for URLs; the file's ending is checked in dropEvent.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ArtworkView::dropEvent(QDropEvent *event)
{
    const QString file = droppedImage(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    if (m_upload)
        m_upload(file);
}

} // namespace Vorlet::Views
