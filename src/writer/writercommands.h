#pragma once

class QObject;

// The Writer menu's entries, which act on the key writer window: each does nothing unless
// `writer` is a writer window.
namespace Vorlet::Writer::WriterCommands {

void send(QObject *writer);
void insertEmoji(QObject *writer);
void attachPhoto(QObject *writer);
void attachVideo(QObject *writer);
void attachAudio(QObject *writer);
bool hasAttachments(QObject *writer);
void removeAttachments(QObject *writer);

} // namespace Vorlet::Writer::WriterCommands
