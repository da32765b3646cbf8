#pragma once

#include <QUrl>
#include <QWidget>

class QMovie;

namespace Vorlet::Media {

// An animated image file, played from the file as soon as it is shown and scaled to fit.
class KQMediaViewGIFAnimationView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaViewGIFAnimationView)

public:
    explicit KQMediaViewGIFAnimationView(const QUrl &imageURL, QWidget *parent = nullptr);
    [[nodiscard]] QUrl imageURL() const { return m_imageURL; }
    [[nodiscard]] QMovie *movie() const { return m_movie; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QUrl m_imageURL;
    QMovie *m_movie = nullptr;
};

} // namespace Vorlet::Media
