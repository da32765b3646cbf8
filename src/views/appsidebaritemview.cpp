#include "appsidebaritemview.h"

#include <views/widgets/apppalette.h>
#include <views/widgets/loadingindicatorview.h>
#include <views/widgets/myvorletavatarview.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/tr.h>
#include <views/widgets/usertext.h>

#include <model/myvorletmodel.h>
#include <publish/myvorletservices.h>
#include <store/vorletstore.h>

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

AppSidebarItemView::AppSidebarItemView(Model::MyVorletModel *site, Store::VorletStore &store, QWidget *parent)
    : QWidget(parent)
    , m_site(site)
    , m_store(store)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 8, 4); // the avatar's own padding of 2 makes it 6
    layout->setSpacing(6);
    m_avatar = myVorletAvatarView(site, AvatarLook::avatar(24), this);
    layout->addWidget(m_avatar);
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(nameFont(font()));
    layout->addWidget(m_name, 1);
    // A site changed while the node was not online says so until its publish starts.
    m_waiting = new QLabel(Tr::tr("Waiting"), this);
    m_waiting->setTextFormat(Qt::PlainText);
    m_waiting->setToolTip(Tr::tr("Changed while the IPFS node was not running: published when it is online"));
    QFont small = font();
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.85);
    m_waiting->setFont(small);
    m_waiting->hide();
    layout->addWidget(m_waiting);
    // A publish that failed says so, with the reason, until a publish goes through.
    m_failed = new QLabel(Tr::tr("Publish Problem"), this);
    m_failed->setObjectName(u"publishFailedMark"_s);
    m_failed->setTextFormat(Qt::PlainText);
    m_failed->setFont(small);
    m_failed->hide();
    layout->addWidget(m_failed);
    m_pinned = new QLabel(this);
    m_pinned->setToolTip(Tr::tr("Pinned with Stashery"));
    m_pinned->setFixedSize(14, 14);
    layout->addWidget(m_pinned);
    setAttribute(Qt::WA_TranslucentBackground);
    if (site)
        connect(site, &Model::MyVorletModel::changed, this, &AppSidebarItemView::refresh);
    connect(&store, &Store::VorletStore::waitingForNodeChanged, this, &AppSidebarItemView::refresh);
    connect(&store, &Store::VorletStore::publishFailureChanged, this, &AppSidebarItemView::refresh);
    refresh();
}

Model::MyVorletModel *AppSidebarItemView::site() const
{
    return m_site;
}

QString AppSidebarItemView::name() const
{
    return m_name->text();
}

QFont AppSidebarItemView::nameFont(const QFont &base)
{
    QFont font = base;
    if (QFontDatabase::families().contains(u"Comfortaa"_s)) {
        font.setFamilies({u"Comfortaa"_s});
        font.setWeight(QFont::Bold);
    }
    font.setPixelSize(14);
    return font;
}

void AppSidebarItemView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void AppSidebarItemView::refresh()
{
    if (!m_site)
        return;
    UserText::show(m_name, m_site->name());
    if (m_site->isPublishing()) {
        if (!m_hourglass) {
            m_hourglass = new LoadingIndicatorView(m_store.indicatorTimer(), this);
            static_cast<QHBoxLayout *>(layout())->insertWidget(2, m_hourglass);
        }
        m_waiting->hide();
        m_failed->hide();
        m_pinned->hide();
        return;
    }
    QPalette palette = m_waiting->palette();
    palette.setColor(QPalette::WindowText, AppPalette::secondaryText());
    m_waiting->setPalette(palette);
    m_waiting->setVisible(m_store.isWaitingForNode(*m_site));
    const QString failure = m_store.publishFailure(*m_site);
    // The list around the row has a style sheet, which a palette of the label's own would not pass.
    m_failed->setStyleSheet(u"color: %1;"_s.arg(AppPalette::errorText().name()));
    m_failed->setToolTip(Tr::tr("The last publish did not go through: %1").arg(failure));
    m_failed->setVisible(!failure.isEmpty() && m_waiting->isHidden());
    delete m_hourglass;
    m_hourglass = nullptr;
    const bool pinned = Publish::isStasheryPinCurrent(*m_site);
    if (pinned) {
        QColor mark = AppPalette::secondaryText();
        mark.setAlphaF(mark.alphaF() * 0.5);
        m_pinned->setPixmap(SymbolIcons::icon(u"externaldrive.fill.badge.checkmark"_s, mark)
                                .pixmap(QSize(14, 14), devicePixelRatioF()));
    }
    m_pinned->setVisible(pinned);
}

} // namespace Vorlet::Views
