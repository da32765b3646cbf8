/*
 * Forwards menu commands to a writer window that arrives as a plain QObject. qobject_cast gives
 * null for a null pointer or an object of another class, so a caller need not check what it
 * passes. The insert and attach commands share one helper that takes a member function pointer.
 */
#include "writercommands.h"

#include "draftmodel.h"
#include "writerwindow.h"

namespace Vorlet::Writer::WriterCommands {

void send(QObject *writer)
{
    if (auto *window = qobject_cast<WriterWindow *>(writer))
        (void)window->send();
}

// `act` on `writer` when it is a writer window.
static void onWindow(QObject *writer, void (WriterWindow::*act)())
{
    if (auto *window = qobject_cast<WriterWindow *>(writer))
        (window->*act)();
}

void insertEmoji(QObject *writer)
{
    onWindow(writer, &WriterWindow::insertEmoji);
}

void attachPhoto(QObject *writer)
{
    onWindow(writer, &WriterWindow::attachPhoto);
}

void attachVideo(QObject *writer)
{
    onWindow(writer, &WriterWindow::attachVideo);
}

void attachAudio(QObject *writer)
{
    onWindow(writer, &WriterWindow::attachAudio);
}

bool hasAttachments(QObject *writer)
{
    const auto *window = qobject_cast<WriterWindow *>(writer);
    // No window and no draft both count as having no attachments, so the list is read only when
    // both are there.
    return window && window->draft() && !window->draft()->attachments().isEmpty();
}

void removeAttachments(QObject *writer)
{
    if (auto *window = qobject_cast<WriterWindow *>(writer); window && window->draft())
        window->draft()->clearAttachments();
}

} // namespace Vorlet::Writer::WriterCommands
