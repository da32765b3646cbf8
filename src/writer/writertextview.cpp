/*
 * Keeps a plain text editor in step with the content of one draft. Edits reach the draft through
 * textChanged, while other code reaches the editor by posting notifications whose names carry the
 * draft's id. Dropped files take that same route: they are attached first, then their markup is
 * posted back to this editor. The scroll position is stored in the draft as a fraction, so a view
 * of another height can follow it.
 */
#include "writertextview.h"

#include "draftlog.h"
#include "draftmodel.h"
#include "listcontinuation.h"

#include <model/attachmenttype.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>

#include <QDropEvent>
#include <QFontDatabase>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>


using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

WriterTextView::WriterTextView(DraftModel &draft, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_draft(draft)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    setFont(font);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(10);
    // Loaded before textChanged is connected, so filling the editor does not write back to the
    // draft.
    setPlainText(draft.content());
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    // The comparison keeps a signal that leaves the text equal from counting as a change of the
    // draft.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_draft.content() != toPlainText())
            m_draft.setContent(toPlainText());
    });
    // Both signals are needed because the fraction depends on the range too: value 50 of 100 is
    // 0.5, but 0.25 once added text raises the maximum to 200.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &WriterTextView::trackScroll);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &WriterTextView::trackScroll);

    // The names are built once and captured, so the draft's id must stay the same while the view
    // lives.
    const QString insertName = insertNotification(draft.idString());
    const QString removeName = removeNotification(draft.idString());
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [this, insertName, removeName](const QString &name, const QVariant &object) {
                if (object.typeId() != QMetaType::QString)
                    return;
                if (name == insertName)
                    insertAtSelection(object.toString());
                else if (name == removeName)
                    removeEverywhere(object.toString());
            });
}

QString WriterTextView::insertNotification(const QString &draftId)
{
    return Model::NotificationName::writerInsertText + u'-' + draftId;
}

QString WriterTextView::removeNotification(const QString &draftId)
{
    return Model::NotificationName::writerRemoveText + u'-' + draftId;
}

void WriterTextView::insertAtSelection(const QString &text)
{
    QTextCursor cursor = textCursor();
    const int at = cursor.selectionStart();
    // Dropping the selection on this copy of the cursor keeps the selected text from being
    // replaced. With "cd" selected in "abcd", inserting "X" at position 2 gives "abXcd", and the
    // widget still has "cd" selected.
    cursor.setPosition(at);
    cursor.insertText(text);
}

void WriterTextView::removeEverywhere(const QString &text)
{
    // An empty text would remove nothing but still reload the whole editor.
    if (text.isEmpty())
        return;
    QString content = toPlainText();
    content.remove(text, Qt::CaseSensitive);
    setPlainText(content);
    m_draft.setContent(content);
}

void WriterTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // A line break whatever modifiers are held (Shift would give a soft break), then the list.
    textCursor().insertBlock();
    ensureCursorVisible();
    continueListAfterReturn();
}

void WriterTextView::continueListAfterReturn()
{
    QTextCursor cursor = textCursor();
    // The break is already in the document, so the line that was ended is the block before the
    // cursor.
    const QTextBlock ended = cursor.block().previous();
    if (cursor.position() == 0 || !ended.isValid())
        return;
    const std::optional<ListContinuation::Edit> edit = ListContinuation::afterReturn(ended.text());
    if (!edit)
        return;
    // Grouped so that the new marker and the clearing of the ended line are undone in one step.
    cursor.beginEditBlock();
    const int at = cursor.position();
    if (!edit->insertion.isEmpty()) {
        cursor.setPosition(at);
        cursor.insertText(edit->insertion);
    }
    if (edit->emptyEndedLine) {
        // A separate cursor clears the old line; the main one shifts with the removal and stays on
        // the new line.
        QTextCursor line(ended);
        line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        line.removeSelectedText();
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
}

bool WriterTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void WriterTextView::insertFromMimeData(const QMimeData *source)
{
    // Only plain text is pasted; pictures and files in the clipboard add nothing.
    if (source->hasText())
        textCursor().insertText(source->text());
}

// Links that are not local files are left out, so a drag of one file and one web link yields one
// entry. An empty result sends the drag handlers to the base class, which treats the drag as text.
static QList<QUrl> localFiles(const QMimeData *data)
{
    QList<QUrl> files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

void WriterTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty()) {
        QPlainTextEdit::dragEnterEvent(event);
        return;
    }
    // Copy is set explicitly, since a source told that its files were moved may remove the
    // originals.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void WriterTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty()) {
        QPlainTextEdit::dragMoveEvent(event);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void WriterTextView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> files = localFiles(event->mimeData());
    if (files.isEmpty()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Only a drop onto the text attaches, once, in the order dropped.
    for (const QUrl &url : files) {
        const QString path = url.toLocalFile();
        Result<Model::Attachment *> added = m_draft.addAttachment(path, Model::attachmentTypeFromFile(path));
        // A file that cannot be attached is skipped and the rest still go in.
        if (!added)
            continue;
        if (const std::optional<QString> markup = (*added)->markup())
            Model::NotificationCenter::instance().post(insertNotification(m_draft.idString()), *markup);
    }
    if (const Result<> saved = m_draft.save(); !saved)
        qCWarning(lcDraft).noquote() << "failed to save the draft after a drop:" << saved.error().message;
}

void WriterTextView::trackScroll()
{
    const QScrollBar *bar = verticalScrollBar();
    // Text that fits without scrolling has a maximum of 0 and counts as offset 0, which also
    // avoids dividing by zero.
    const float offset = bar->maximum() > 0 ? float(bar->value()) / float(bar->maximum()) : 0.0f;
    if (!(offset == m_draft.scrollerOffset()))
        m_draft.setScrollerOffset(offset);
}

} // namespace Vorlet::Writer
