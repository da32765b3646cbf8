#include "appsidebaritemview.h"

#include <views/widgets/apppalette.h>
#include <views/widgets/elidedlabel.h>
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
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

// The text on the selection's saturated colour: white on a dark one, black on a light one,
// whatever the scheme's highlighted text colour says.
static QColor selectedText(const QPalette &palette)
{
    const QColor selection = palette.color(QPalette::Highlight);
    const qreal luminance = 0.2126 * selection.redF() + 0.7152 * selection.greenF() + 0.0722 * selection.blueF();
    return luminance < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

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
    // The name, and under it why the site did not go out when its build or publish failed.
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    // A name longer than the room the row leaves it ends in an ellipsis; the row never grows for it.
    m_name = new ElidedLabel(Qt::ElideRight, this);
    m_name->setFont(nameFont(font()));
    texts->addWidget(m_name);
    // A site changed while the node was not online says so until its publish starts.
    m_waiting = new QLabel(Tr::tr("Waiting"), this);
    m_waiting->setTextFormat(Qt::PlainText);
    m_waiting->setToolTip(Tr::tr("Changed while the IPFS node was not running: published when it is online"));
    QFont small = font();
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.85);
    m_waiting->setFont(small);
    m_waiting->hide();
    // A build or publish that failed says so, with the reason, until one goes through.
    m_failed = new QLabel(this);
    m_failed->setObjectName(u"publishFailedMark"_s);
    m_failed->setTextFormat(Qt::PlainText);
    m_failed->setWordWrap(true);
    m_failed->setFont(small);
    m_failed->hide();
    texts->addWidget(m_failed);
    layout->addLayout(texts, 1);
    // After the name: the hourglass of a publish (put in before this mark), then the waiting mark.
    layout->addWidget(m_waiting);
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
    return m_site ? m_site->name() : QString();
}

void AppSidebarItemView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideName();
}

void AppSidebarItemView::elideName()
{
    m_name->setFullText(name()); // as written, never as markup, at the width the marks leave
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

QString AppSidebarItemView::withoutPaths(const QString &reason)
{
    // "/home/ann/Documents/Vorlet/My/…/vorlet.json" reads as "vorlet.json"; an address's
    // path ("https://host/a/b") and a plain "a/b" stay.
    static const QRegularExpression path(uR"((?<![\w.:/~])~?(?:/[^\s"'\x{201C}\x{201D}/]+)+/([^\s"'\x{201C}\x{201D}/]+))"_s);
    QString text = reason;
    return text.replace(path, u"\\1"_s);
}

bool AppSidebarItemView::hasHeightForWidth() const
{
    return true;
}

int AppSidebarItemView::heightForWidth(int width) const
{
    constexpr int plain = 34;
    if (m_failed->isHidden())
        return plain;
    // The name, and under it the reason at what is left beside the avatar and the marks.
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    int textWidth = width - margins.left() - margins.right() - m_avatar->sizeHint().width() - spacing;
    if (!m_pinned->isHidden())
        textWidth -= m_pinned->width() + spacing;
    const int height = margins.top() + margins.bottom() + m_name->sizeHint().height() + 1
                       + m_failed->heightForWidth(qMax(40, textWidth));
    return qMax(plain, height);
}

void AppSidebarItemView::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    refresh();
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
    elideName();
    // On the selection's colour the name takes the selected text's colour (the list's style
    // sheet would not pass a palette of the label's own).
    m_name->setStyleSheet(m_selected ? u"color: %1;"_s.arg(selectedText(QWidget::palette()).name()) : QString());
    if (m_site->isPublishing()) {
        if (!m_hourglass) {
            m_hourglass = new LoadingIndicatorView(m_store.indicatorTimer(), this);
            auto *row = static_cast<QHBoxLayout *>(layout());
            row->insertWidget(row->indexOf(m_waiting), m_hourglass);
        }
        m_waiting->hide();
        const bool hadFailure = !m_failed->isHidden();
        m_failed->hide();
        m_pinned->hide();
        if (hadFailure)
            Q_EMIT heightChanged();
        return;
    }
    QPalette palette = m_waiting->palette();
    palette.setColor(QPalette::WindowText, AppPalette::secondaryText());
    m_waiting->setPalette(palette);
    m_waiting->setVisible(m_store.isWaitingForNode(*m_site));
    // A failed build comes first: until it is mended nothing of the site is published.
    const QString built = withoutPaths(m_store.buildProblem(*m_site));
    const QString published = built.isEmpty() ? withoutPaths(m_store.publishFailure(*m_site)) : QString();
    const QString reason = built.isEmpty() ? published : built;
    const QString text = built.isEmpty() ? Tr::tr("Not published: %1").arg(published)
                                         : Tr::tr("Not built: %1").arg(built);
    // Read in the row; a very long reason is cut there and whole in the tooltip.
    constexpr qsizetype shown = 140;
    const QString textBefore = m_failed->text();
    m_failed->setText(text.size() > shown ? text.left(shown - 1).trimmed() + u'\u2026' : text);
    m_failed->setToolTip(built.isEmpty() ? Tr::tr("The last publish did not go through: %1").arg(published)
                                         : Tr::tr("The last build did not go through, so the site is not published: %1")
                                               .arg(built));
    // The list around the row has a style sheet, which a palette of the label's own would not
    // pass. On the selection's colour the reason takes the selected text's colour.
    const QColor colour = m_selected ? selectedText(QWidget::palette()) : AppPalette::errorText();
    m_failed->setStyleSheet(u"color: %1;"_s.arg(colour.name()));
    const bool hadFailure = !m_failed->isHidden();
    // A build problem shows beside the waiting mark too: a cut build being done again says so.
    m_failed->setVisible(!reason.isEmpty() && (m_waiting->isHidden() || !built.isEmpty()));
    // The row grows or shrinks with its reason's lines, so the reason never lies over the name.
    if (hadFailure != !m_failed->isHidden() || (!m_failed->isHidden() && m_failed->text() != textBefore))
        Q_EMIT heightChanged();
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
