/*
 * Shows a popup that edits a date in place. Changes from the pickers and the buttons go through
 * setDate(), which stores the date, refreshes both pickers and emits dateChanged, so a listener
 * follows the edits while the popup is still open. The pickers work in local time.
 */
#include "writerdatepopover.h"

#include "tr.h"
#include "writerwidgets.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>


namespace Vorlet::Writer {

static QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(40);
    return label;
}

WriterDatePopover::WriterDatePopover(QDateTime date, QDateTime initDate, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_date(std::move(date))
    , m_initDate(std::move(initDate))
{
    // The popup deletes itself once closed, so it has to be created with new, and a pointer to it
    // must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(280, 124);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addStretch(1);

    auto *rows = new QGridLayout;
    rows->setContentsMargins(16, 0, 16, 0);
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(10);
    m_dateEdit = new QDateEdit(m_date.toLocalTime().date(), this);
    m_dateEdit->setCalendarPopup(true);
    m_timeEdit = new QTimeEdit(m_date.toLocalTime().time(), this);
    m_timeEdit->setDisplayFormat(shortTimeFormat());
    rows->addWidget(rowLabel(Tr::tr("Date"), this), 0, 0);
    rows->setColumnStretch(1, 1);
    rows->addWidget(m_dateEdit, 0, 2);
    rows->addWidget(rowLabel(Tr::tr("Time"), this), 1, 0);
    rows->addWidget(m_timeEdit, 1, 2);
    column->addLayout(rows);

    column->addWidget(makeDivider(this));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 0);
    buttons->setSpacing(10);
    m_now = new QPushButton(Tr::tr("Now"), this);
    m_cancel = new QPushButton(Tr::tr("Cancel"), this);
    m_set = new QPushButton(Tr::tr("Set"), this);
    m_set->setDefault(true);
    buttons->addWidget(m_now);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_set);
    column->addLayout(buttons);
    column->addStretch(1);

    // The pickers edit the draft's date as they change; the seconds stay until "Set".
    connect(m_dateEdit, &QDateEdit::dateChanged, this, [this](QDate day) {
        QDateTime local = m_date.toLocalTime();
        local.setDate(day);
        setDate(local);
    });
    connect(m_timeEdit, &QTimeEdit::timeChanged, this, [this](QTime time) {
        QDateTime local = m_date.toLocalTime();
        const QTime old = local.time();
        // Hour and minute come from the picker, the rest from the old time: 10:15:42 moved to
        // 10:20 becomes 10:20:42.
        local.setTime(QTime(time.hour(), time.minute(), old.second(), old.msec()));
        setDate(local);
    });
    // "Now" leaves the popup open and keeps the current seconds.
    connect(m_now, &QPushButton::clicked, this, [this] { setDate(QDateTime::currentDateTime()); });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Deletion on close goes through deleteLater(), so the popup is still alive for the
        // setDate() after it.
        close();
        setDate(m_initDate);
    });
    connect(m_set, &QPushButton::clicked, this, [this] {
        close();
        // 09:30:42.500 goes out as 09:30:00.000; a date already on the minute equals m_date and
        // emits nothing.
        setDate(truncatedToMinute(m_date));
    });
}

QDateTime WriterDatePopover::truncatedToMinute(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    const QTime time = local.time();
    const QDateTime truncated(local.date(), QTime(time.hour(), time.minute()), local.timeSpec());
    // A date that gives no valid result, such as an invalid one, comes back as it was.
    return truncated.isValid() ? truncated : date;
}

void WriterDatePopover::setDate(const QDateTime &date)
{
    // The same instant ends here, so listeners get no repeated signal.
    if (date == m_date && date.toMSecsSinceEpoch() == m_date.toMSecsSinceEpoch())
        return;
    m_date = date;
    const QDateTime local = date.toLocalTime();
    // Without the blockers, filling the pickers would run their change handlers and enter
    // setDate() again from within itself.
    const QSignalBlocker dayBlock(m_dateEdit);
    const QSignalBlocker timeBlock(m_timeEdit);
    m_dateEdit->setDate(local.date());
    m_timeEdit->setTime(local.time());
    // Emitted last, when m_date and both pickers already agree.
    Q_EMIT dateChanged(m_date);
}

void WriterDatePopover::popUp(QWidget *anchor)
{
    showPopoverBelow(this, anchor);
}

} // namespace Vorlet::Writer
