#pragma once

#include <QImage>
#include <QWidget>

namespace Vorlet::Writer {

// One picture of the composer's attachment region: the image fitted into a 180 x 180 box,
// with the GIF badge on the fitted picture when it is animated and badges are on.
class VorletQuickShareTile final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletQuickShareTile)
public:
    static constexpr int side = 180;

    // Null when the file does not load as an image.
    static VorletQuickShareTile *make(const QString &path, bool gifBadge, QWidget *parent = nullptr, int boxSide = side);
    // A file that is no picture (a sound, a document): its kind's icon and its name, so the
    // user sees what will be posted and can remove it.
    static VorletQuickShareTile *forFile(const QString &path, QWidget *parent = nullptr, int boxSide = side);
    // More than one frame.
    static bool isAnimatedImage(const QString &path);

    bool showsGifBadge() const { return m_badge != nullptr; }
    // The file's name on a tile of a file that is no picture; empty on a picture's tile.
    const QString &fileName() const { return m_fileName; }
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    VorletQuickShareTile(QImage image, bool badge, int boxSide, QWidget *parent);
    QRect imageRect() const;

    QImage m_image;
    QString m_fileName;
    QWidget *m_badge = nullptr;
};

} // namespace Vorlet::Writer
