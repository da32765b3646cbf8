/*
 * Builds a page with a picture or a note symbol above a control bar, and keeps the bar in step
 * with a media player. Button and slider act on the player alone; the player's signals then call
 * refresh(), which rewrites icon, slider and times from the player's state. A video page borrows
 * its player and plugs its own sink into it, which the destructor takes out again, while an audio
 * page is the parent of its player.
 */
#include "kqmediaplayerview.h"

#include "kqmediavideosurface.h"

#include <views/widgets/symbolicons.h>

#include <QAudioOutput>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoSink>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

// Minutes are not carried into hours and part seconds are dropped: 3725900 ms gives "62:05".
static QString clock(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    return u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The audio output is a child of the player and goes with it. Setting the source starts nothing,
// so the player is still stopped when it is returned.
QMediaPlayer *KQMediaPlayerView::makePlayer(const QUrl &file, QObject *parent)
{
    auto *player = new QMediaPlayer(parent);
    player->setAudioOutput(new QAudioOutput(player));
    player->setSource(file);
    return player;
}

KQMediaPlayerView::KQMediaPlayerView(QMediaPlayer *player, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
{
    build(true);
}

KQMediaPlayerView::KQMediaPlayerView(const QUrl &audioFile, QWidget *parent)
    : QWidget(parent)
    , m_player(makePlayer(audioFile, this))
{
    build(false);
}

void KQMediaPlayerView::build(bool video)
{
    setObjectName(u"KQMediaPlayerView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (video) {
        m_video = new KQMediaVideoSurface(this);
        // Connected before the pause below, so that the first picture has a sink to arrive in.
        m_player->setVideoOutput(m_video->videoSink());
        layout->addWidget(m_video, 1);
        // Paused rather than stopped: the film shows its first picture instead of black, and
        // still waits for the user to play it.
        if (m_player->playbackState() == QMediaPlayer::StoppedState)
            m_player->pause();
    } else {
        auto *note = new QLabel(this);
        note->setAlignment(Qt::AlignCenter);
        note->setPixmap(QIcon::fromTheme(u"audio-x-generic"_s).pixmap(96, 96));
        layout->addWidget(note, 1);
    }
    auto *bar = new QWidget(this);
    // KQMediaView::layoutOverlays() looks the bar up by this name to keep the page dots above it.
    bar->setObjectName(u"playerBar"_s);
    bar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(56, 6, 56, 6);
    m_play = new QToolButton(bar);
    m_play->setAutoRaise(true);
    m_play->setIconSize(QSize(20, 20));
    m_position = new QSlider(Qt::Horizontal, bar);
    m_time = new QLabel(bar);
    m_time->setMinimumWidth(80);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_play);
    row->addWidget(m_position, 1);
    row->addWidget(m_time);
    layout->addWidget(bar);

    connect(m_play, &QToolButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    // sliderMoved comes from the user's dragging and not from setValue(), so refresh() can move
    // the slider without seeking the player.
    connect(m_position, &QSlider::sliderMoved, m_player, &QMediaPlayer::setPosition);
    connect(m_player, &QMediaPlayer::positionChanged, this, &KQMediaPlayerView::refresh);
    connect(m_player, &QMediaPlayer::durationChanged, this, &KQMediaPlayerView::refresh);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &KQMediaPlayerView::refresh);
    // Fills the bar once before the player has sent any signal.
    refresh();
}

// The sinks are compared so that an output another page has set on the player since then stays in
// place.
KQMediaPlayerView::~KQMediaPlayerView()
{
    // The view's player outlives this page: it must not draw into the sink that goes with it.
    if (m_video && m_player && m_player->videoSink() == m_video->videoSink())
        m_player->setVideoOutput(nullptr);
}

QVideoFrame KQMediaPlayerView::shownFrame() const
{
    return m_video ? m_video->frame() : QVideoFrame();
}

// The button is tested because a palette change can arrive before build() has made it. KQMediaView
// sets its host's palette after creating the page, so a change of colours after building is
// normal.
void KQMediaPlayerView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_play)
        refresh(); // the symbol takes the new text colour
}

void KQMediaPlayerView::refresh()
{
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    m_play->setIcon(Views::SymbolIcons::icon(playing ? u"pause.circle.fill"_s : u"play.circle.fill"_s,
                                             m_play->palette().color(QPalette::ButtonText)));
    m_play->setToolTip(playing ? tr("Pause") : tr("Play"));
    // The range comes before the value, as a slider clamps its value to the range it has. Until
    // the duration is known both ends are 0.
    m_position->setRange(0, int(m_player->duration()));
    // While the user holds the handle, position updates must not pull it away.
    if (!m_position->isSliderDown())
        m_position->setValue(int(m_player->position()));
    m_time->setText(clock(m_player->position()) + u" / "_s + clock(m_player->duration()));
}

} // namespace Vorlet::Media
