#pragma once

#include <model/attachmenttype.h>

#include <QObject>
#include <QStringList>

namespace Vorlet::Writer {

// The state of one writer window that is not part of its draft: what the attachment picker
// adds and accepts, whether the media tray shows, and the save-or-discard question.
class WriterViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterViewModel)
public:
    explicit WriterViewModel(QObject *parent = nullptr);

    Model::AttachmentType attachmentType() const { return m_attachmentType; }
    // The picker's file types as name filters ("*.png"); empty: any file.
    QStringList allowedContentTypes() const { return m_allowedContentTypes; }
    bool allowMultipleSelection() const { return m_allowMultipleSelection; }
    bool isMediaTrayOpen() const { return m_isMediaTrayOpen; }
    void openMediaTray();
    bool isShowingDiscardConfirmation() const { return m_isShowingDiscardConfirmation; }
    void setIsShowingDiscardConfirmation(bool showing);
    bool madeDiscardChoice() const { return m_madeDiscardChoice; }
    void setMadeDiscardChoice(bool made) { m_madeDiscardChoice = made; }

    // Set up the picker for pictures, a video or an audio file, then ask this model's view to
    // open it.
    void choosePhotos();
    void chooseVideo();
    void chooseAudio();

Q_SIGNALS:
    void mediaTrayOpened();
    void discardConfirmationChanged(bool showing);
    void chooseAttachmentsRequested();

private:
    void choose(Model::AttachmentType type, QStringList types, bool multiple);

    Model::AttachmentType m_attachmentType = Model::AttachmentType::File;
    QStringList m_allowedContentTypes;
    bool m_allowMultipleSelection = false;
    bool m_isMediaTrayOpen = false;
    bool m_isShowingDiscardConfirmation = false;
    bool m_madeDiscardChoice = false;
};

} // namespace Vorlet::Writer
