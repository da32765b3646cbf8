/*
 * Builds a row of a site's avatar and a line of text and refills it each time the site reports a
 * change. The constructor lays out the two widgets, then refresh() sets both the avatar's
 * visibility and the text, so it must run once even without a site.
 */
#include "myvorletlabelview.h"

#include "myvorletavatarview.h"
#include "usertext.h"

#include <model/myvorletmodel.h>

#include <QHBoxLayout>
#include <QLabel>

namespace Vorlet::Views {

MyVorletLabelView::MyVorletLabelView(Model::MyVorletModel *site, QString title, QWidget *parent)
    : QWidget(parent)
    , m_site(site)
    , m_title(std::move(title))
    , m_avatar(myVorletAvatarView(site, AvatarLook::label(), this))
    , m_text(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6); // 8 points from the circle: its view keeps 2 for the shadow
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1);
    if (site)
        connect(site, &Model::MyVorletModel::changed, this, &MyVorletLabelView::refresh);
    refresh();
}

QString MyVorletLabelView::text() const
{
    return m_text->text();
}

void MyVorletLabelView::refresh()
{
    m_avatar->setVisible(!m_site.isNull());
    // A QPointer turns null when the site is destroyed; a refresh after that shows the bare title.
    if (!m_site) {
        UserText::show(m_text, m_title);
        return;
    }
    UserText::show(m_text, m_title.isEmpty() ? m_site->name() : m_title);
}

} // namespace Vorlet::Views
