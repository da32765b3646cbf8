/*
 * Shows the model's downloads as a scrolling column of row widgets and keeps that column in step
 * with the model. Control runs in a circle: the clear button or a press on a row changes the
 * model, and the model's signals lead back to reload or showSelection, which redraw from what it
 * now holds. Rows are matched to items by id, so a row widget lives on through list changes while
 * its item stays listed.
 */
#include "vorletdownloadsview.h"

#include "media/tr.h"
#include "vorletdownloadsitemview.h"
#include "vorletdownloadsviewmodel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

VorletDownloadsView::VorletDownloadsView(VorletDownloadsViewModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_scroll(new QScrollArea(this))
    , m_clear(new QPushButton(Tr::tr("Clear"), this))
{
    setObjectName(u"VorletDownloadsView"_s);
    auto *content = new QWidget(m_scroll);
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // The stretch stays last: reload inserts rows at 0, 1, 2 and so on before it, so a short list
    // sits at the top and the spare height falls below.
    m_rows->addStretch();
    m_scroll->setWidget(content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *bar = new QWidget(this);
    bar->setObjectName(u"downloadsBar"_s);
    bar->setFixedHeight(32);
    bar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->addStretch();
    row->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(bar);

    connect(m_clear, &QPushButton::clicked, &m_model, &VorletDownloadsViewModel::cancelAllDownloads);
    connect(&m_model, &VorletDownloadsViewModel::downloadsChanged, this, &VorletDownloadsView::reload);
    connect(&m_model, &VorletDownloadsViewModel::selectedDownloadIDChanged, this, &VorletDownloadsView::showSelection);
    // The signals report later changes, so downloads the model already holds need this first fill.
    reload();
}

QList<VorletDownloadsItemView *> VorletDownloadsView::rows() const
{
    return m_ordered;
}

int VorletDownloadsView::selectedRow() const
{
    // Without a selection the loop is not entered. The model keeps the selected id when its
    // download is dropped, and such an id also ends in -1.
    const std::optional<QUuid> selected = m_model.selectedDownloadID();
    for (int i = 0; selected && i < m_ordered.size(); ++i) {
        if (m_ordered.at(i)->item().id == *selected)
            return i;
    }
    return -1;
}

void VorletDownloadsView::reload()
{
    QList<VorletDownloadItem> items = m_model.downloads();
    // Items with equal times keep the model's order, in which addDownload puts the newer one
    // first.
    std::stable_sort(items.begin(), items.end(),
                     [](const VorletDownloadItem &a, const VorletDownloadItem &b) { return a.created > b.created; });
    // Rows of items still listed keep their state; the others go.
    QHash<QUuid, VorletDownloadsItemView *> kept;
    for (VorletDownloadsItemView *row : std::as_const(m_ordered)) {
        m_rows->removeWidget(row);
        kept.insert(row->item().id, row);
    }
    m_ordered.clear();
    for (const VorletDownloadItem &item : std::as_const(items)) {
        VorletDownloadsItemView *row = kept.take(item.id);
        if (!row) {
            row = new VorletDownloadsItemView(m_model, item, m_scroll->widget());
            row->installEventFilter(this);
            // Without this the background role set by showSelection would not be painted.
            row->setAutoFillBackground(true);
        }
        m_rows->insertWidget(int(m_ordered.size()), row);
        m_ordered.append(row);
    }
    for (VorletDownloadsItemView *gone : std::as_const(kept)) {
        // deleteLater keeps the row alive until control is back in the event loop, so a row whose
        // own action led here can finish it; hide takes it off the screen at once.
        gone->hide();
        gone->deleteLater();
    }
    m_clear->setEnabled(!items.isEmpty());
    showSelection();
}

void VorletDownloadsView::showSelection()
{
    const int selected = selectedRow();
    for (int i = 0; i < m_ordered.size(); ++i)
        m_ordered.at(i)->setBackgroundRole(i == selected ? QPalette::Highlight : QPalette::Base);
}

bool VorletDownloadsView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (auto *row = qobject_cast<VorletDownloadsItemView *>(watched))
            m_model.setSelectedDownloadID(row->item().id);
    }
    // The press is noted but not consumed, so the row still handles it.
    return QWidget::eventFilter(watched, event);
}

} // namespace Vorlet::Media
