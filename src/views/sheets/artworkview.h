#pragma once

#include <QImage>
#include <QUuid>
#include <QWidget>

#include <functional>

class QMimeData;

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Views {

// The avatar tile of the sheets: the picture, or the initials on the site's gradient, with a
// thin outline; "Edit" over it while the pointer is on it. A click or "Upload Artwork" asks
// for a picture; "Delete Artwork" removes it; a dropped picture file is taken like a chosen one.
class ArtworkView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArtworkView)
public:
    using UploadAction = std::function<void(const QString &filePath)>;
    using DeleteAction = std::function<void()>;

    // The file endings a drop may have (compared exactly).
    static const QStringList &dropEndings();

    ArtworkView(QUuid siteId, int side, int cornerRadius, UploadAction upload, DeleteAction remove,
                QWidget *parent = nullptr);

    // The tile of a site's avatar: a chosen or dropped picture replaces it at once, "Delete
    // Artwork" removes it; a failure only prints its debug line. The tile follows the site.
    static ArtworkView *forSite(Model::MyVorletModel &site, QWidget *parent);

    void setImage(const QImage &image);
    void setInitials(const QString &initials);
    bool isHovering() const { return m_hovering; }

    // Asks for a picture with the open panel and hands it to the upload action.
    void uploadChosenImage();
    // The local file of a drop that the tile takes: the first file URL, when it has a picture ending.
    static QString droppedImage(const QMimeData *data);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QUuid m_siteId;
    int m_radius;
    UploadAction m_upload;
    DeleteAction m_delete;
    QImage m_image;
    QString m_initials;
    bool m_hovering = false;
};

} // namespace Vorlet::Views
