#pragma once

#include <QPlainTextEdit>

namespace Vorlet::Writer {

class DraftModel;

// The Markdown editor of a writer window: plain text only, list markers continued on Return,
// files dropped onto the text attached to the draft with their markup inserted at the cursor.
// Other views address it through the insert and remove notifications of its draft.
class WriterTextView final : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterTextView)
public:
    explicit WriterTextView(DraftModel &draft, QWidget *parent = nullptr);

    // The notification names that reach the editor of the draft with this id.
    static QString insertNotification(const QString &draftId);
    static QString removeNotification(const QString &draftId);

    // Inserts the text at the cursor, before any selection, as typed input.
    void insertAtSelection(const QString &text);
    // Removes every occurrence of the text and gives the draft the result.
    void removeEverywhere(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void continueListAfterReturn();
    void trackScroll();

    DraftModel &m_draft;
};

} // namespace Vorlet::Writer
