/*
 * Reads play times and first video frames through FFmpeg. Both public functions open the file with
 * the same helper, which also redirects FFmpeg's log, and work on a context of their own. A frame
 * then passes through stream choice, decoding, conversion to RGBA and rotation. FFmpeg objects are
 * held by unique_ptr with matching deleters, so each early return releases them.
 */
#include "mediafile.h"

#include "tr.h"

#include <QLoggingCategory>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::MediaFile {

static Q_LOGGING_CATEGORY(lcMediaFile, "VorletMediaFile", QtInfoMsg)

// The decoders' own messages go to the trace instead of standard error.
static void traceDecoderMessage(void *, int level, const char *format, va_list arguments)
{
    // FFmpeg's levels grow as messages get less serious, so this drops info and debug output and
    // keeps warnings and errors.
    if (level > AV_LOG_WARNING)
        return;
    char text[1024];
    // Longer messages are cut to fit the buffer, terminator included.
    std::vsnprintf(text, sizeof text, format, arguments);
    qCDebug(lcMediaFile).noquote() << QString::fromUtf8(text).trimmed();
}

static void routeDecoderMessages()
{
    // The callback is global to the process. A function-local static installs it once, even when
    // several threads open their first file together.
    static const bool routed = [] {
        av_log_set_callback(traceDecoderMessage);
        return true;
    }();
    Q_UNUSED(routed)
}

namespace {

// The FFmpeg free functions take the address of a pointer and null it; passing the deleter's own
// parameter by address satisfies that.
struct FormatCloser
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecCloser
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameCloser
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketCloser
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScaleCloser
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

QString avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

Result<FormatPtr> openMedia(const QString &path)
{
    routeDecoderMessages();
    AVFormatContext *raw = nullptr;
    const QByteArray file = path.toUtf8();
    int status = avformat_open_input(&raw, file.constData(), nullptr, nullptr);
    if (status < 0) {
        return fail(ErrorCode::Io, MediaTr::tr("The media file could not be opened."),
                    path + u": "_s + avErrorText(status));
    }
    // Ownership starts only here, because a failed avformat_open_input leaves no context to close.
    // From this point a failure below closes the file as well.
    FormatPtr context(raw);
    status = avformat_find_stream_info(context.get(), nullptr);
    if (status < 0) {
        return fail(ErrorCode::Parse, MediaTr::tr("The media file could not be read."),
                    path + u": "_s + avErrorText(status));
    }
    return context;
}

// Degrees clockwise that the track's display matrix turns the decoded picture by.
double displayRotation(const AVStream *stream)
{
    const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    // FFmpeg reports counter-clockwise degrees, while a positive QTransform rotation turns
    // clockwise on screen, hence the sign change: -90 becomes 90. NaN marks a matrix without a
    // usable angle.
    return std::isnan(counterClockwise) ? 0 : -counterClockwise;
}

QImage toImage(const AVFrame *frame)
{
    // Source and target sizes are equal, so only the pixel format changes.
    const std::unique_ptr<SwsContext, ScaleCloser> scaler(
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    QImage image(frame->width, frame->height, QImage::Format_RGBA8888);
    // RGBA is packed into a single plane, so the other entries stay empty; the stride comes from
    // the image because its rows may be padded.
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}

} // namespace

std::optional<qint64> durationSeconds(const QString &path)
{
    const Result<FormatPtr> context = openMedia(path);
    if (!context)
        return std::nullopt;
    // Stays NaN when the container gives no duration or a negative one, and the finite check below
    // turns that into no result.
    double seconds = NAN;
    if ((*context)->duration != AV_NOPTS_VALUE && (*context)->duration >= 0)
        seconds = double((*context)->duration) / AV_TIME_BASE;
    if (!std::isfinite(seconds))
        return std::nullopt;
    // The container counts in AV_TIME_BASE units, a million per second: 125,900,000 is 125.9
    // seconds and returns 125.
    return qint64(std::floor(seconds));
}

Result<QImage> firstVideoFrame(const QString &path)
{
    const Result<FormatPtr> context = openMedia(path);
    if (!context)
        return fail(context.error());
    AVFormatContext *format = context->get();
    const AVCodec *codec = nullptr;
    const int streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    const QString unreadable = MediaTr::tr("The video has no frame that can be shown.");
    if (streamIndex < 0 || !codec)
        return fail(ErrorCode::Unsupported, unreadable, path + u": no decodable video track"_s);
    // The stream belongs to the format context, which is declared first and so outlives the
    // decoder and all uses of this pointer.
    const AVStream *stream = format->streams[streamIndex];

    const std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return fail(ErrorCode::Unsupported, unreadable, path + u": decoder does not open"_s);
    }
    const std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    bool decoded = false;
    bool flushing = false;
    // Each pass feeds at most one packet and then asks for a frame. A decoder may need several
    // packets before it delivers one, so EAGAIN while the file still has data just leads to the
    // next packet.
    while (!decoded) {
        if (!flushing) {
            const int status = av_read_frame(format, packet.get());
            if (status < 0) {
                // End of file and a read error are treated alike. The null packet tells the
                // decoder to hand over frames it still holds, which a very short clip may need to
                // yield any picture.
                flushing = true;
                avcodec_send_packet(decoder.get(), nullptr);
            } else {
                if (packet->stream_index == streamIndex)
                    avcodec_send_packet(decoder.get(), packet.get());
                // Packets of other tracks are released too, since av_read_frame hands over a
                // reference with every packet.
                av_packet_unref(packet.get());
            }
        }
        const int status = avcodec_receive_frame(decoder.get(), frame.get());
        if (status == 0)
            decoded = true;
        else if (status == AVERROR_EOF || (flushing && status != AVERROR(EAGAIN)))
            break;
        else if (flushing && status == AVERROR(EAGAIN))
            break;
    }
    if (!decoded)
        return fail(ErrorCode::Parse, unreadable, path + u": no frame decoded"_s);

    QImage image = toImage(frame.get());
    if (image.isNull())
        return fail(ErrorCode::Unsupported, unreadable, path + u": pixel format not converted"_s);
    const double rotation = displayRotation(stream);
    // Skips the copy for angles that amount to no turn: 0 and 360 both leave 0 here, while 90 is
    // applied. A quarter turn swaps the image's width and height.
    if (std::fmod(std::abs(rotation), 360.0) > 0.5)
        image = image.transformed(QTransform().rotate(rotation));
    return image;
}

} // namespace Vorlet::Render::MediaFile
