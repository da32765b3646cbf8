/*
 * Works out how large images, videos and windows are shown. Image and video sizes are read from
 * the file, checked with isUsable() and then capped by limited(); videos first pass through FFmpeg
 * for their frame size and display matrix. An unusable size or a missing screen ends in the
 * default size, while a video file that cannot be probed ends in an error.
 */
#include "mediasizes.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace Vorlet::Media::MediaSizes {

using namespace Qt::StringLiterals;

QSizeF defaultMediaSize()
{
    return {320, 240};
}

QSizeF audioMediaSize()
{
    return {480, 320};
}

bool isUsable(const QSizeF &size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}

std::optional<Screen> primaryScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return Screen{QSizeF(screen->geometry().size()), screen->devicePixelRatio()};
}

// A size limited to half the screen's width (landscape) or height (otherwise).
static QSizeF limited(const QSizeF &size, const QSizeF &screen)
{
    // Needs a usable size, since the height divides here. On a 1920 x 1080 screen 4000 x 2000
    // becomes 960 x 480, and 1000 x 2000 becomes 270 x 540. A square takes the second branch and
    // is bound by the height.
    const double aspect = size.width() / size.height();
    if (aspect > 1) {
        const double limit = screen.width() * 0.5;
        return size.width() > limit ? QSizeF(limit, limit / aspect) : size;
    }
    const double limit = screen.height() * 0.5;
    return size.height() > limit ? QSizeF(aspect * limit, limit) : size;
}

QSizeF imageDisplaySize(const QString &path, const std::optional<Screen> &screen)
{
    QImageReader reader(path);
    const QSizeF size = reader.size();
    if (!reader.canRead() || !isUsable(size) || !screen || screen->size == defaultMediaSize())
        return defaultMediaSize();
    return limited(size, screen->size);
}

QSizeF imageDisplaySize(const QString &path)
{
    return imageDisplaySize(path, primaryScreen());
}

// The frame size of the file's first video track and the linear part (a, b, c, d) of its
// display matrix; no size when there is no video track.
struct VideoTrack
{
    std::optional<QSizeF> size;
    double a = 1, b = 0, c = 0, d = 1;
};

static Result<VideoTrack> probeVideoTrack(const QString &path)
{
    // FFmpeg allocates the context for a null pointer and leaves nothing to close when opening
    // fails; after a successful open each exit must close it.
    AVFormatContext *context = nullptr;
    const QByteArray file = path.toLocal8Bit();
    if (avformat_open_input(&context, file.constData(), nullptr, nullptr) < 0)
        return fail(ErrorCode::Unsupported, u"The file cannot be opened as media."_s, path);
    VideoTrack track;
    if (avformat_find_stream_info(context, nullptr) < 0) {
        avformat_close_input(&context);
        return fail(ErrorCode::Parse, u"The media file cannot be read."_s, path);
    }
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        const AVStream *stream = context->streams[index];
        track.size = QSizeF(stream->codecpar->width, stream->codecpar->height);
        // The side data belongs to the stream, so it is read before the context closes. Without a
        // matrix the identity defaults stay. Rows are three wide, which is why the second one
        // starts at index 3.
        const auto *matrix = reinterpret_cast<const int32_t *>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
        if (matrix) {
            // 16.16 fixed point; x' = a x + c y, y' = b x + d y.
            track.a = matrix[0] / 65536.0;
            track.b = matrix[1] / 65536.0;
            track.c = matrix[3] / 65536.0;
            track.d = matrix[4] / 65536.0;
        }
    }
    avformat_close_input(&context);
    return track;
}

Result<QSizeF> videoDisplaySize(const QString &path, const std::optional<Screen> &screen)
{
    Result<VideoTrack> track = probeVideoTrack(path);
    if (!track)
        return tl::unexpected(track.error());
    if (!track->size || !screen)
        return defaultMediaSize();
    const double w = track->size->width();
    const double h = track->size->height();
    // A quarter turn (a 0, b 1, c -1, d 0) makes 1920 x 1080 into (-1080, 1920); the sign is
    // dropped below. With a scale of 2 that is 540 x 960, which a 1920 x 1080 screen limits to
    // 303.75 x 540.
    const QSizeF turned(track->a * w + track->c * h, track->b * w + track->d * h);
    const double scale = screen->scale > 0 ? screen->scale : 1.0;
    const QSizeF pixels(std::abs(turned.width() / scale), std::abs(turned.height() / scale));
    if (!isUsable(pixels))
        return defaultMediaSize();
    return limited(pixels, screen->size);
}

Result<QSizeF> videoDisplaySize(const QString &path)
{
    return videoDisplaySize(path, primaryScreen());
}

QSizeF fittedContentSize(const QSizeF &wanted, const QSizeF &screen)
{
    if (!isUsable(wanted))
        return defaultMediaSize();
    const double w = wanted.width();
    const double h = wanted.height();
    const double sw = screen.width();
    const double sh = screen.height();
    if (w < sw && h < sh)
        return wanted;
    // A side equal to the screen's counts as too large. Too large a width is cut to the screen's,
    // too large a height to half of the screen's.
    const double widthLimit = w < sw ? w : sw;
    const double heightLimit = h < sh ? h : sh / 2;
    const double ratio = w / h;
    QSizeF fitted = widthLimit > heightLimit ? QSizeF(widthLimit, heightLimit / ratio)
                                             : QSizeF(ratio * heightLimit, heightLimit);
    // Restores the ratio by shrinking one side: 2560 x 1000 on 1920 x 1080 starts as 1920 x
    // 390.625 and ends as 1000 x 390.625.
    const double fittedRatio = fitted.width() / fitted.height();
    if (fittedRatio > ratio)
        fitted.setWidth(ratio * fitted.height());
    else if (fittedRatio < ratio)
        fitted.setHeight(fitted.width() / ratio);
    return fitted;
}

QSizeF minimumWindowSize(const QSizeF &content)
{
    return {std::max(320.0, 0.4 * content.width()), std::max(240.0, 0.4 * content.height())};
}

} // namespace Vorlet::Media::MediaSizes
