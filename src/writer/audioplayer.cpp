/*
 * Shows three buttons and a title that drive one QMediaPlayer. Clicks start, pause or seek the
 * player; m_isPlaying records the last toggle and decides what the next press does and which icon
 * and tooltip are shown. It is not read from the player's own state, so it changes only in
 * togglePlaying.
 */
#include "audioplayer.h"

#include <views/widgets/symbolicons.h>

#include <QAudioOutput>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

static QToolButton *symbolButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(24, 24);
    button->setIconSize(QSize(16, 16));
    return button;
}

AudioPlayer::AudioPlayer(const QUrl &url, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_player(new QMediaPlayer(this))
    , m_output(new QAudioOutput(this))
{
    // Without an audio output QMediaPlayer plays silently.
    m_player->setAudioOutput(m_output);
    m_player->setSource(url);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_back = symbolButton(this);
    m_play = symbolButton(this);
    m_forward = symbolButton(this);
    m_title = new QLabel(title, this);
    // Keeps a title that contains tags from being rendered as rich text.
    m_title->setTextFormat(Qt::PlainText);
    row->addWidget(m_back);
    row->addWidget(m_play);
    row->addWidget(m_forward);
    row->addWidget(m_title, 1);
    connect(m_back, &QToolButton::clicked, this, &AudioPlayer::skipBack);
    connect(m_play, &QToolButton::clicked, this, &AudioPlayer::togglePlaying);
    connect(m_forward, &QToolButton::clicked, this, &AudioPlayer::skipForward);
    updateSymbols();
}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::togglePlaying()
{
    if (m_isPlaying)
        m_player->pause();
    else
        m_player->play();
    m_isPlaying = !m_isPlaying;
    updateSymbols();
    // Sent last, so a listener that calls isPlaying() finds the new state.
    Q_EMIT playingChanged(m_isPlaying);
}

qint64 AudioPlayer::clampedPosition(qint64 target, qint64 duration)
{
    // std::clamp needs a lower bound that is not above the upper, hence the max. With a duration
    // of 100000, 95000 + 10000 lands on 100000 and 4000 - 10000 on 0; a duration of 0 gives 0.
    return std::clamp<qint64>(target, 0, std::max<qint64>(duration, 0));
}

void AudioPlayer::seekBy(qint64 delta)
{
    m_player->setPosition(clampedPosition(m_player->position() + delta, m_player->duration()));
}

void AudioPlayer::skipBack()
{
    seekBy(-skipMilliseconds);
}

void AudioPlayer::skipForward()
{
    seekBy(skipMilliseconds);
}

void AudioPlayer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateSymbols();
}

void AudioPlayer::updateSymbols()
{
    // The 10 in these icons and tooltips is fixed text, so it must change along with
    // skipMilliseconds.
    m_back->setIcon(Views::SymbolIcons::icon(u"gobackward.10"_s));
    m_play->setIcon(Views::SymbolIcons::icon(m_isPlaying ? u"pause.fill"_s : u"play.fill"_s));
    m_forward->setIcon(Views::SymbolIcons::icon(u"goforward.10"_s));
    m_back->setToolTip(tr("Back 10 Seconds"));
    m_play->setToolTip(m_isPlaying ? tr("Pause") : tr("Play"));
    m_forward->setToolTip(tr("Forward 10 Seconds"));
    m_play->setAccessibleName(m_isPlaying ? u"pause.fill"_s : u"play.fill"_s);
}

} // namespace Vorlet::Writer
