/*
 * Shows a draft's title, date and tag count in one bar and writes edits of them back to the draft.
 * Typing and the popovers call the draft's setters; its changed signal then runs refresh, which
 * brings the widgets up to date from the draft. The draft is thus the one source of what is shown,
 * also when a value is changed elsewhere.
 */
#include "writertitleview.h"

#include "cltextfieldview.h"
#include "draftmodel.h"
#include "tr.h"
#include "writerdatepopover.h"
#include "writertagpopover.h"
#include "writerwidgets.h"

#include <model/myvorletmodel.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/symbolicons.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

WriterTitleView::WriterTitleView(DraftModel &draft, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_initDate(draft.date())
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 0, 2);
    row->setSpacing(0);
    m_title = new CLTextFieldView(Tr::tr("Title"), this);
    m_title->setObjectName(u"title"_s);
    m_title->setFixedHeight(34);
    m_title->setText(draft.title());
    row->addWidget(m_title, 1);
    row->addSpacing(8 + 16);
    m_dateText = new QLabel(this);
    m_dateText->setObjectName(u"date"_s);
    row->addWidget(m_dateText);
    row->addSpacing(8);
    m_dateButton = new QToolButton(this);
    m_dateButton->setAutoRaise(true);
    m_dateButton->setToolTip(Tr::tr("Change Date"));
    row->addWidget(m_dateButton);
    row->addSpacing(16);
    m_tagButton = new QToolButton(this);
    m_tagButton->setObjectName(u"tags"_s);
    m_tagButton->setAutoRaise(true);
    m_tagButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_tagButton->setToolTip(Tr::tr("Tags"));
    row->addWidget(m_tagButton);
    row->addSpacing(16);

    // textEdited fires for typing but not for setText, so refresh can fill the field without
    // writing back to the draft.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) { m_draft.setTitle(text); });
    connect(m_dateButton, &QToolButton::clicked, this, &WriterTitleView::toggleDatePopover);
    connect(m_tagButton, &QToolButton::clicked, this, &WriterTitleView::toggleTagPopover);
    connect(&draft, &DraftModel::changed, this, &WriterTitleView::refresh);
    // Both run once here, as neither a palette change nor a draft change need happen before the
    // bar is first shown.
    updateSymbols();
    refresh();
}

WriterDatePopover *WriterTitleView::datePopover() const
{
    return m_datePopover;
}

WriterTagPopover *WriterTitleView::tagPopover() const
{
    return m_tagPopover;
}

QString WriterTitleView::dateDescription(const QDateTime &date)
{
    const QLocale locale;
    // The day is taken after the conversion: 23:30 UTC shows as 01:30 on the next day in a zone
    // two hours ahead.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), u"MMM d, yyyy"_s) + u", "_s + locale.toString(local.time(), shortTimeFormat());
}

void WriterTitleView::refresh()
{
    // setText moves the cursor to the end, so setting an equal title would throw the cursor out of
    // place while someone types in the middle.
    if (m_title->text() != m_draft.title())
        m_title->setText(m_draft.title());
    m_dateText->setText(dateDescription(m_draft.date()));
    const qsizetype count = m_draft.tags().size();
    // Without tags the button shrinks to its icon instead of showing a zero.
    m_tagButton->setText(count > 0 ? QString::number(count) : QString());
    m_tagButton->setToolButtonStyle(count > 0 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

void WriterTitleView::toggleDatePopover()
{
    // The pointer turns null once the popover is destroyed; as long as it exists, a click closes
    // it rather than opening a second one.
    if (m_datePopover) {
        m_datePopover->close();
        return;
    }
    // The popover gets the current date and also the date the draft had when this bar was created,
    // which later edits leave alone.
    m_datePopover = new WriterDatePopover(m_draft.date(), m_initDate, this);
    connect(m_datePopover, &WriterDatePopover::dateChanged, this, [this](const QDateTime &date) { m_draft.setDate(date); });
    m_datePopover->popUp(m_dateButton);
}

void WriterTitleView::toggleTagPopover()
{
    if (m_tagPopover) {
        m_tagPopover->close();
        return;
    }
    // A draft may have no site; the popover then starts with an empty map of tag counts.
    const Model::MyVorletModel *site = m_draft.vorlet();
    m_tagPopover = new WriterTagPopover(m_draft.tags(), site ? site->tagCounts() : QMap<QString, qint64>(), this);
    connect(m_tagPopover, &WriterTagPopover::tagsChanged, this, [this](const Model::StringMap &tags) { m_draft.setTags(tags); });
    m_tagPopover->popUp(m_tagButton);
}

void WriterTitleView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are made with a fixed colour, so they must be made again when the palette changes.
    if (event->type() == QEvent::PaletteChange)
        updateSymbols();
}

void WriterTitleView::updateSymbols()
{
    const QColor secondary = Views::AppPalette::secondaryText();
    m_dateButton->setIcon(Views::SymbolIcons::icon(u"calendar.badge.clock"_s, secondary));
    m_tagButton->setIcon(Views::SymbolIcons::icon(u"tag"_s, secondary));
    // The palettes are set on the child widgets, not on the bar, whose own PaletteChange event
    // would lead back here.
    QPalette look = m_dateText->palette();
    look.setColor(QPalette::WindowText, secondary);
    m_dateText->setPalette(look);
    QPalette tagLook = m_tagButton->palette();
    tagLook.setColor(QPalette::ButtonText, secondary);
    m_tagButton->setPalette(tagLook);
    QFont small = m_tagButton->font();
    small.setPixelSize(12);
    m_tagButton->setFont(small);
}

// The bar sits on the text background.
void WriterTitleView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
}

} // namespace Vorlet::Writer
