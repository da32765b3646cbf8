#include "tabbedsheetframe.h"

#include <views/widgets/myvorletlabelview.h>
#include "sheetparts.h"
#include <views/widgets/tr.h>

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QVariant>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

namespace {

// A page's rows scroll on a screen with less room than they need; the sheet still asks for
// their whole height, so on a larger screen nothing scrolls.
class PageScroller final : public QScrollArea
{
public:
    explicit PageScroller(QWidget *parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
    }

    QSize sizeHint() const override
    {
        return widget() ? widget()->sizeHint() + QSize(2 * frameWidth(), 2 * frameWidth()) : QScrollArea::sizeHint();
    }
protected:
    // The page's rows come after it is put in: the sheet asks again for its size as they do.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

public:
    // Rows that wrap their text ask for the height they take at the width they get.
    // A tab's page asks for all of its rows' height (a stack of pages would otherwise give a
    // scrolled one only its smallest height).
    bool hasHeightForWidth() const override { return widget() != nullptr; }
    int heightForWidth(int width) const override
    {
        if (!widget())
            return -1;
        const int inner = width - 2 * frameWidth();
        const int height = widget()->hasHeightForWidth() ? widget()->heightForWidth(inner) : widget()->sizeHint().height();
        return std::max(height, widget()->minimumSizeHint().height()) + 2 * frameWidth();
    }
};

} // namespace

TabbedSheetFrame::TabbedSheetFrame(Model::MyVorletModel *site, int width, QWidget *parent)
    : QWidget(parent)
    , m_tabs(new QTabWidget(this))
    , m_cancel(SheetParts::button(Tr::tr("Cancel"), this))
    , m_ok(SheetParts::button(Tr::tr("OK"), this))
{
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    if (site)
        header->addWidget(new MyVorletLabelView(site, QString(), this));
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(m_tabs, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &TabbedSheetFrame::cancelRequested);
    connect(m_cancel, &QPushButton::clicked, this, &TabbedSheetFrame::cancelRequested);
    connect(m_ok, &QPushButton::clicked, this, &TabbedSheetFrame::okRequested);
}

QWidget *TabbedSheetFrame::addPage(const QString &label, const QString &tag)
{
    auto *scroller = new PageScroller(m_tabs);
    auto *page = new QWidget(scroller);
    page->setObjectName(tag);
    page->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(page);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(8);
    rows->addStretch(1);
    scroller->setWidget(page);
    m_tabs->addTab(scroller, label);
    return page;
}

QWidget *TabbedSheetFrame::pageAt(int index) const
{
    auto *scroller = qobject_cast<QScrollArea *>(m_tabs->widget(index));
    return scroller ? scroller->widget() : m_tabs->widget(index);
}

void TabbedSheetFrame::showPage(const QString &tag)
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (pageAt(i)->objectName() == tag)
            m_tabs->setCurrentIndex(i);
}

QWidget *TabbedSheetFrame::page(const QString &tag) const
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (pageAt(i)->objectName() == tag)
            return pageAt(i);
    return nullptr;
}

static void insertRow(QWidget *page, QLayout *row)
{
    auto *rows = static_cast<QVBoxLayout *>(page->layout());
    rows->insertLayout(rows->count() - 1, row); // above the closing stretch
}

void TabbedSheetFrame::addRow(QWidget *page, const QString &caption, QWidget *control, int captionWidth,
                              bool captionAtTop)
{
    auto *row = new QHBoxLayout;
    QLabel *label = SheetParts::caption(caption, captionWidth, page);
    if (captionAtTop)
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(label, 0, captionAtTop ? Qt::AlignTop : Qt::Alignment());
    row->addWidget(control, 1);
    insertRow(page, row);
}

void TabbedSheetFrame::addWidgetRow(QWidget *page, QWidget *widget)
{
    auto *rows = static_cast<QVBoxLayout *>(page->layout());
    rows->insertWidget(rows->count() - 1, widget); // above the closing stretch
}

void TabbedSheetFrame::addIndentedRow(QWidget *page, QWidget *control, int indent)
{
    auto *row = new QHBoxLayout;
    row->addSpacing(indent);
    // Wrapping text takes the rest of the row; other controls keep their own width.
    auto *label = qobject_cast<QLabel *>(control);
    const bool fill = label && label->wordWrap();
    row->addWidget(control, fill ? 1 : 0);
    if (!fill)
        row->addStretch(1);
    // The sheets have a fixed width, so the wrapped text's height is known now; nested rows
    // would otherwise give it the height of its one-line hint and cut it off.
    for (QWidget *outer = page; fill && outer; outer = outer->parentWidget()) {
        if (qobject_cast<TabbedSheetFrame *>(outer)) {
            const int available = outer->minimumWidth() - 2 * 20 - 2 * 16 - 8 - indent - row->spacing();
            label->setMinimumHeight(label->heightForWidth(available));
            break;
        }
    }
    insertRow(page, row);
}

} // namespace Vorlet::Views
