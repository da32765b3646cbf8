/*
 * Shows how far a rebuild has come by counting article-built notifications against a total. The
 * source's callbacks give the total and the site's name and avatar when the view is shown; after
 * that each notification raises the count and updates the text and the bar. Counting starts with
 * construction, so builds that finish before the view is shown are included.
 */
#include "rebuildprogressview.h"

#include <model/notificationcenter.h>
#include <model/notificationnames.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

// The stack is 360 points wide inside a padding of 20 on every edge, its rows 10 apart.
constexpr int contentWidth = 360;
constexpr int padding = 20;
constexpr int rowSpacing = 10;

RebuildProgressView::RebuildProgressView(RebuildProgressSource source, QWidget *parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_avatar(new AvatarView(AvatarLook::label(), this))
    , m_title(new QLabel(this))
    , m_counter(new QLabel(this))
    , m_bar(new QProgressBar(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(rowSpacing);
    column->setAlignment(Qt::AlignHCenter);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(m_avatar);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    titleRow->addWidget(m_counter);
    column->addLayout(titleRow);

    m_avatar->hide();
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);
    setFixedWidth(contentWidth + 2 * padding);

    // With this widget as context, a notification posted on another thread is queued to the
    // widget's own, so the counters are changed on one thread only.
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [this](const QString &name, const QVariant &) {
                if (name == Model::NotificationName::myArticleBuilt)
                    countBuiltArticle();
            });
    updateTitle();
    updateCounter();
}

QString RebuildProgressView::titleText() const
{
    return m_title->text();
}

QString RebuildProgressView::counterText() const
{
    return m_counter->text();
}

// Reads the total again on each show, but does not reset the completed count.
void RebuildProgressView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadTotal();
}

void RebuildProgressView::loadTotal()
{
    // Calling an empty std::function throws, so a source without this callback counts as a total
    // of 0.
    m_total = m_source.rebuildTasks ? m_source.rebuildTasks() : 0;
    updateTitle();
    updateCounter();
}

void RebuildProgressView::countBuiltArticle()
{
    ++m_completed;
    // Avoids a division by zero while the total is not known. The clamp below holds the bar at 100
    // if more builds arrive than expected: 11 of 8 would be 137.5, and only the counter text shows
    // the excess.
    if (m_total <= 0)
        m_progress = 0;
    else
        m_progress = std::clamp(double(m_completed) / double(m_total) * 100.0, 0.0, 100.0);
    updateCounter();
}

void RebuildProgressView::updateTitle()
{
    const std::optional<RebuildingSite> site =
        m_source.selectedOwnSite ? m_source.selectedOwnSite() : std::nullopt;
    // Without a selected own site the title stays general, and an avatar from an earlier show is
    // hidden.
    if (!site) {
        m_title->setText(tr("Rebuilding"));
        m_avatar->hide();
        return;
    }
    m_title->setText(tr("Rebuilding %1").arg(site->name));
    m_avatar->setContent(site->avatar);
    m_avatar->show();
}

void RebuildProgressView::updateCounter()
{
    m_counter->setText(tr("%1/%2 items done").arg(m_completed).arg(m_total));
    // The bar takes whole numbers: 2 of 3 is 66.67 percent and shows as 67.
    m_bar->setValue(int(std::lround(m_progress)));
}

} // namespace Vorlet::Views
