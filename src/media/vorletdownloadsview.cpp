#include "vorletdownloadsview.h"

#include "media/tr.h"
#include "vorletdownloadsitemview.h"
#include "vorletdownloadsviewmodel.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

VorletDownloadsView::VorletDownloadsView(VorletDownloadsViewModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_list(new QListWidget(this))
    , m_clear(new QPushButton(Tr::tr("Clear"), this))
{
    setObjectName(u"VorletDownloadsView"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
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
    layout->addWidget(m_list, 1);
    layout->addWidget(bar);

    connect(m_clear, &QPushButton::clicked, &m_model, &VorletDownloadsViewModel::cancelAllDownloads);
    connect(&m_model, &VorletDownloadsViewModel::downloadsChanged, this, &VorletDownloadsView::reload);
    connect(&m_model, &VorletDownloadsViewModel::selectedDownloadIDChanged, this, &VorletDownloadsView::showSelection);
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *current) {
        if (current)
            m_model.setSelectedDownloadID(current->data(Qt::UserRole).toUuid());
    });
    reload();
}

QList<VorletDownloadsItemView *> VorletDownloadsView::rows() const
{
    QList<VorletDownloadsItemView *> shown;
    for (int i = 0; i < m_list->count(); ++i)
        shown.append(static_cast<VorletDownloadsItemView *>(m_list->itemWidget(m_list->item(i))));
    return shown;
}

void VorletDownloadsView::reload()
{
    QList<VorletDownloadItem> items = m_model.downloads();
    std::stable_sort(items.begin(), items.end(),
                     [](const VorletDownloadItem &a, const VorletDownloadItem &b) { return a.created > b.created; });
    // Rows of items still listed keep their state; the others go.
    QHash<QUuid, VorletDownloadsItemView *> kept;
    for (VorletDownloadsItemView *row : rows())
        kept.insert(row->item().id, row);
    const QSignalBlocker blocker(m_list);
    while (m_list->count() > 0) {
        QListWidgetItem *entry = m_list->item(0);
        if (QWidget *row = m_list->itemWidget(entry))
            row->setParent(nullptr);
        delete m_list->takeItem(0);
    }
    for (const VorletDownloadItem &item : std::as_const(items)) {
        VorletDownloadsItemView *row = kept.take(item.id);
        if (!row)
            row = new VorletDownloadsItemView(m_model, item);
        auto *entry = new QListWidgetItem(m_list);
        entry->setData(Qt::UserRole, item.id);
        entry->setSizeHint(QSize(0, VorletDownloadsItemView::rowHeight));
        m_list->setItemWidget(entry, row);
    }
    qDeleteAll(kept);
    m_clear->setEnabled(!items.isEmpty());
    showSelection();
}

void VorletDownloadsView::showSelection()
{
    const QSignalBlocker blocker(m_list);
    m_list->clearSelection();
    const std::optional<QUuid> selected = m_model.selectedDownloadID();
    for (int i = 0; selected && i < m_list->count(); ++i) {
        if (m_list->item(i)->data(Qt::UserRole).toUuid() == *selected)
            m_list->setCurrentRow(i);
    }
}

} // namespace Vorlet::Media
