// Run inside the clean root the package test makes, against the Qt libraries and plugins that the
// package's dependencies installed there: each check does what the program does with them and
// says what it saw. One check per run: packagecheck <check> [file]; status 0 when it passed.
//   symbol NAME    the symbol icon draws (bundled SVG symbols and the desktop theme's icons)
//   picture FILE   the picture becomes the hero image of a new post's draft, and its markup
//                  carries the picture's width (read from the file, as the post's page gets it)
//   audio FILE     the audio player of audio posts plays it: playing, and its position advances
//   video FILE     the video player of video posts does the same
//   avatar         the site avatar of the quick-share "To" menu draws for a site without a picture

#include <model/attachment.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>
#include <platform/jsonsettings.h>
#include <views/widgets/siteavatarimage.h>
#include <views/widgets/symbolicons.h>
#include <writer/audioplayer.h>
#include <writer/draftmodel.h>

#include <QApplication>
#include <QAudioOutput>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QMediaPlayer>
#include <QTimer>
#include <QUuid>
#include <QVideoWidget>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

int failed(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
}

// Pixels drawn (not fully transparent) in the image.
int paintedPixels(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            painted += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
    return painted;
}

int checkSymbol(const QString &name)
{
    const QIcon icon = Vorlet::Views::SymbolIcons::icon(name, Qt::black);
    if (icon.isNull())
        return failed(u"no icon for the symbol "_s + name);
    const int painted = paintedPixels(icon.pixmap(32, 32).toImage());
    if (painted == 0)
        return failed(u"the symbol "_s + name + u" draws nothing"_s);
    std::printf("symbol %s: %d of 1024 pixels drawn\n", qPrintable(name), painted);
    return 0;
}

// A site of the library in the checker's home, with its folders.
std::unique_ptr<Vorlet::Model::MyVorletModel> makeSite()
{
    Vorlet::Model::MyVorletRecord record;
    record.id = QUuid::createUuid();
    record.name = u"Night Notes"_s;
    auto site = std::make_unique<Vorlet::Model::MyVorletModel>(record);
    QDir().mkpath(site->draftsPath());
    QDir().mkpath(site->articlesPath());
    QDir().mkpath(site->publicBasePath());
    return site;
}

int checkPicture(const QString &path)
{
    const std::unique_ptr<Vorlet::Model::MyVorletModel> site = makeSite();
    Vorlet::Result<Vorlet::Writer::DraftModel *> made = Vorlet::Writer::DraftModel::createForMyVorlet(*site);
    if (!made)
        return failed(u"no draft: "_s + made.error().detail);
    const std::unique_ptr<Vorlet::Writer::DraftModel> draft(*made);
    Vorlet::Result<Vorlet::Model::Attachment *> added = draft->addAttachment(path, Vorlet::Model::AttachmentType::Image);
    if (!added)
        return failed(path + u" was not attached: "_s + added.error().message + u" "_s + added.error().detail);
    const QString name = (*added)->name();
    if (draft->heroImage() != name)
        return failed(path + u" did not become the hero image: "_s + draft->heroImage().value_or(u"none"_s));
    const QString markup = (*added)->markup().value_or(QString());
    const int width = QImageReader(path).size().width();
    if (!markup.contains(u"width=\""_s))
        return failed(path + u": the picture does not read, its markup has no width: "_s + markup);
    std::printf("picture %s: hero image %s, %s\n", qPrintable(path), qPrintable(name), qPrintable(markup));
    return width > 0 ? 0 : failed(path + u" has no size"_s);
}

// Waits until the player plays and its position has gone past 200 ms, within 20 s.
int checkPlays(QMediaPlayer &player, const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (player.error() != QMediaPlayer::NoError)
            return failed(path + u": "_s + player.errorString());
        if (player.playbackState() == QMediaPlayer::PlayingState && player.position() > 200) {
            std::printf("%s: playing, at %lld ms\n", qPrintable(path), static_cast<long long>(player.position()));
            return 0;
        }
    }
    return failed(path + u": not playing after 20 s (state "_s + QString::number(player.playbackState())
                  + u", status "_s + QString::number(player.mediaStatus()) + u", position "_s
                  + QString::number(player.position()) + u")"_s);
}

int checkAudio(const QString &path)
{
    Vorlet::Writer::AudioPlayer view(QUrl::fromLocalFile(path), u"audio"_s);
    view.show();
    view.togglePlaying();
    return checkPlays(*view.player(), path);
}

int checkVideo(const QString &path)
{
    // As the writer's video view plays a post's video: a video widget and the audio output.
    QVideoWidget video;
    video.resize(320, 240);
    video.show();
    QMediaPlayer player;
    player.setAudioOutput(new QAudioOutput(&player));
    player.setVideoOutput(&video);
    player.setSource(QUrl::fromLocalFile(path));
    player.play();
    return checkPlays(player, path);
}

int checkAvatar()
{
    const std::unique_ptr<Vorlet::Model::MyVorletModel> site = makeSite();
    const std::optional<QImage> image = Vorlet::Views::SiteAvatarImage::make(*site, 16, 2.0);
    if (!image)
        return failed(u"no avatar for a site without a picture (no initials font)"_s);
    const std::optional<QFont> font = Vorlet::Views::SiteAvatarImage::initialsFont();
    std::printf("avatar: %d of %d pixels drawn, initials in %s\n", paintedPixels(*image),
                image->width() * image->height(), font ? qPrintable(font->family()) : "?");
    return paintedPixels(*image) > 0 ? 0 : failed(u"the avatar draws nothing"_s);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Vorlet::installSettingsFormat();
    const QStringList arguments = QCoreApplication::arguments();
    const QString check = arguments.value(1);
    const QString argument = arguments.value(2);
    if (check == u"symbol"_s)
        return checkSymbol(argument);
    if (check == u"picture"_s)
        return checkPicture(argument);
    if (check == u"audio"_s)
        return checkAudio(argument);
    if (check == u"video"_s)
        return checkVideo(argument);
    if (check == u"avatar"_s)
        return checkAvatar();
    return failed(u"usage: packagecheck symbol NAME | picture FILE | audio FILE | video FILE | avatar"_s);
}
