#pragma once

#include <QObject>
#include <QUrl>

namespace Vorlet::Writer {

class DraftModel;

// The drop target of the writer's attachment tray: dropped picture files become attachments
// of the draft, each saved to "Draft.json" at once; no markup goes into the text. Any drop of
// files is accepted; other files are skipped.
class WriterDragAndDrop final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterDragAndDrop)
public:
    explicit WriterDragAndDrop(DraftModel &draft, QObject *parent = nullptr);

    // Takes drops for `target` (the tray).
    void install(QWidget *target);
    // Adds the pictures among the files, one after the other, in the order given.
    void handleDrop(const QList<QUrl> &files);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DraftModel &m_draft;
};

} // namespace Vorlet::Writer
