#pragma once

#include <QDateTime>
#include <QFrame>

class QDateEdit;
class QPushButton;
class QTimeEdit;

namespace Vorlet::Writer {

// The writer's date popover, 280 by 124: the draft's date and time, picked in place, with
// "Now", "Cancel" (back to the date the title bar showed first) and "Set" (to the minute).
class WriterDatePopover final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterDatePopover)
public:
    WriterDatePopover(QDateTime date, QDateTime initDate, QWidget *parent = nullptr);

    QDateTime date() const { return m_date; }
    QDateEdit *dateEdit() const { return m_dateEdit; }
    QTimeEdit *timeEdit() const { return m_timeEdit; }
    QPushButton *nowButton() const { return m_now; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *setButton() const { return m_set; }
    void popUp(QWidget *anchor);

    // The same minute of the same day, seconds and their fractions dropped.
    static QDateTime truncatedToMinute(const QDateTime &date);

Q_SIGNALS:
    void dateChanged(const QDateTime &date);

private:
    void setDate(const QDateTime &date);

    QDateTime m_date;
    QDateTime m_initDate;
    QDateEdit *m_dateEdit = nullptr;
    QTimeEdit *m_timeEdit = nullptr;
    QPushButton *m_now = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_set = nullptr;
};

} // namespace Vorlet::Writer
