#include "writercommands.h"

#include "draftmodel.h"
#include "writerwindow.h"

namespace Vorlet::Writer::WriterCommands {

void send(QObject *writer)
{
    if (auto *window = qobject_cast<WriterWindow *>(writer))
        (void)window->send();
}

void insertEmoji(QObject *writer)
{
    if (auto *window = qobject_cast<WriterWindow *>(writer))
        window->insertEmoji();
}

void attachPhoto(QObject *writer)
{
    if (auto *window = qobject_cast<WriterWindow *>(writer))
        window->attachPhoto();
}

void attachVideo(QObject *writer)
{
    if (auto *window = qobject_cast<WriterWindow *>(writer))
        window->attachVideo();
}

void attachAudio(QObject *writer)
{
    if (auto *window = qobject_cast<WriterWindow *>(writer))
        window->attachAudio();
}

bool hasAttachments(QObject *writer)
{
    const auto *window = qobject_cast<WriterWindow *>(writer);
    return window && window->draft() && !window->draft()->attachments().isEmpty();
}

void removeAttachments(QObject *writer)
{
    if (auto *window = qobject_cast<WriterWindow *>(writer); window && window->draft())
        window->draft()->clearAttachments();
}

} // namespace Vorlet::Writer::WriterCommands
