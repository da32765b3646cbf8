#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Vorlet::Model {
class Attachment;
}

namespace Vorlet::Writer {

class DraftModel;

// One tile of the writer's attachment tray: the thumbnail and, under the pointer, a plus that
// inserts the attachment's markup at the editor's cursor and a cross that removes it. Resting
// on a picture for a second opens a panel with the picture larger, right of the pointer.
class AttachmentThumbnailView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AttachmentThumbnailView)
public:
    static constexpr int side = 60;
    static constexpr int leading = 12;
    static constexpr int trailing = 8;
    static constexpr int hoverDelayMilliseconds = 1000;

    AttachmentThumbnailView(DraftModel &draft, Model::Attachment &attachment, QWidget *parent = nullptr);
    ~AttachmentThumbnailView() override;

    QString attachmentName() const;
    bool isShowingControl() const { return m_isShowingControl; }
    void setShowsHeroBadge(bool shows);
    bool showsHeroBadge() const { return m_showsHeroBadge; }
    QWidget *hoverWindow() const { return m_hoverWindow; }

    void insertMarkup();
    void removeAttachment();
    void hoverChanged(bool hovering);
    // The panel's content size for a picture: at most 400 wide, half the picture otherwise.
    static QSize previewSize(QSize image);
    // Where the draft's previews are placed (its folder's address, MD5, in the settings).
    static QString positionKey(const DraftModel &draft);

    QRect insertControlRect() const;
    QRect removeControlRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool hasInsertControl() const;
    void showPreview();
    void closeHoverWindow();
    void forgetPosition();

    DraftModel &m_draft;
    QPointer<Model::Attachment> m_attachment;
    bool m_isShowingControl = false;
    bool m_showsHeroBadge = false;
    bool m_hoveringWhenStarted = false;
    QTimer m_hoverTimer;
    QPointer<QWidget> m_hoverWindow;
};

} // namespace Vorlet::Writer
