#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace Vorlet::Writer {

class CLTextFieldView;
class DraftModel;
class WriterDatePopover;
class WriterTagPopover;

// The strip at the top of a writer window: the draft's title, its date with the date popover,
// and the tag button with the number of tags and the tag popover. Edits go into the draft.
class WriterTitleView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterTitleView)
public:
    explicit WriterTitleView(DraftModel &draft, QWidget *parent = nullptr);

    CLTextFieldView *titleField() const { return m_title; }
    QLabel *dateText() const { return m_dateText; }
    QToolButton *dateButton() const { return m_dateButton; }
    QToolButton *tagButton() const { return m_tagButton; }
    WriterDatePopover *datePopover() const;
    WriterTagPopover *tagPopover() const;
    QDateTime initDate() const { return m_initDate; }

    void toggleDatePopover();
    void toggleTagPopover();
    // The date as the bar shows it: medium date, short time.
    static QString dateDescription(const QDateTime &date);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void updateSymbols();

    DraftModel &m_draft;
    QDateTime m_initDate;
    CLTextFieldView *m_title = nullptr;
    QLabel *m_dateText = nullptr;
    QToolButton *m_dateButton = nullptr;
    QToolButton *m_tagButton = nullptr;
    QPointer<WriterDatePopover> m_datePopover;
    QPointer<WriterTagPopover> m_tagPopover;
};

} // namespace Vorlet::Writer
