/*
 * Keeps a writer window's picker settings and flags and tells its listeners by signals. Opening
 * the tray and toggling the question signal only on a real change; a picker request always
 * signals, even with the same settings.
 */
#include "writerviewmodel.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

WriterViewModel::WriterViewModel(QObject *parent)
    : QObject(parent)
{
}

void WriterViewModel::openMediaTray()
{
    if (m_isMediaTrayOpen)
        return;
    // Nothing here sets this back, so the signal goes out at most once per model.
    m_isMediaTrayOpen = true;
    Q_EMIT mediaTrayOpened();
}

void WriterViewModel::setIsShowingDiscardConfirmation(bool showing)
{
    if (m_isShowingDiscardConfirmation == showing)
        return;
    m_isShowingDiscardConfirmation = showing;
    Q_EMIT discardConfirmationChanged(showing);
}

void WriterViewModel::choose(Model::AttachmentType type, QStringList types, bool multiple)
{
    m_attachmentType = type;
    m_allowedContentTypes = std::move(types);
    m_allowMultipleSelection = multiple;
    // The signal carries no arguments: listeners read the three settings back, so they are stored
    // first.
    Q_EMIT chooseAttachmentsRequested();
}

void WriterViewModel::choosePhotos()
{
    choose(Model::AttachmentType::Image, {u"*.png"_s, u"*.webp"_s, u"*.jpg"_s, u"*.jpeg"_s, u"*.gif"_s, u"*.svg"_s}, true);
}

void WriterViewModel::chooseVideo()
{
    choose(Model::AttachmentType::Video, {u"*.mp4"_s, u"*.m4v"_s, u"*.mov"_s}, false);
}

void WriterViewModel::chooseAudio()
{
    choose(Model::AttachmentType::Audio, {u"*.mp3"_s, u"*.m4a"_s, u"*.wav"_s}, false);
}

} // namespace Vorlet::Writer
