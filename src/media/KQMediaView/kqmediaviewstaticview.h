#pragma once

#include <QImage>
#include <QWidget>

namespace Vorlet::Media {

class KQMediaViewPlaceholderView;

// A still image scaled to fit with its aspect ratio kept, or "Loading..." while there is none.
class KQMediaViewStaticView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaViewStaticView)

public:
    explicit KQMediaViewStaticView(QWidget *parent = nullptr);
    void setImage(const QImage &image);
    [[nodiscard]] const QImage &image() const { return m_image; }
    [[nodiscard]] bool isWaiting() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    KQMediaViewPlaceholderView *m_waiting = nullptr;
};

} // namespace Vorlet::Media
