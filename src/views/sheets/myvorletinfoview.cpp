/*
 * Lays out a small fixed-width sheet about one site and keeps it in step with the model. The
 * constructor makes and connects the widgets once and ends with refresh(), which runs again on the
 * site's changed() signal and sets the texts and button states that depend on the record. Publish
 * and Edit act through the store and then emit dismissRequested(); the close button and Escape
 * emit it directly. The sheet does not close itself, so its owner has to handle that signal. Site
 * and store are guarded pointers, tested before use because either may be destroyed while the
 * sheet is open.
 */
#include "myvorletinfoview.h"

#include <views/widgets/apppalette.h>
#include "artworkview.h"
#include <views/widgets/elidedlabel.h>
#include <views/widgets/sharingmenu.h>
#include "sheetparts.h"
#include <views/widgets/symbolicons.h>
#include <views/widgets/tr.h>

#include <model/helpers.h>
#include <model/myvorletmodel.h>
#include <publish/debugline.h>
#include <model/myvorletavatar.h>
#include <store/vorletstore.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

MyVorletInfoView::MyVorletInfoView(Model::MyVorletModel &site, Store::VorletStore &store, SiteSheetServices services,
                                   QWidget *parent)
    : QWidget(parent)
    , m_site(&site)
    , m_store(&store)
    , m_services(std::move(services))
{
    setWindowTitle(site.name());
    setFixedWidth(320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(10, 10, 10, 0);
    m_status = new QLabel(this);
    QFont caption = m_status->font();
    // Scaled from the default font rather than set to a fixed size, so the caption follows the
    // user's font setting.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_status->setFont(caption);
    QPalette secondary = m_status->palette();
    secondary.setColor(QPalette::WindowText, AppPalette::secondaryText());
    m_status->setPalette(secondary);
    top->addWidget(m_status);
    top->addStretch(1);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setIcon(SymbolIcons::icon(u"xmark.circle"_s));
    m_close->setIconSize(QSize(16, 16));
    m_close->setToolTip(Tr::tr("Close"));
    top->addWidget(m_close);
    column->addLayout(top);

    m_artwork = ArtworkView::forSite(site, this);
    column->addSpacing(10);
    column->addWidget(m_artwork, 0, Qt::AlignHCenter);
    column->addSpacing(5);
    m_name = new QLabel(this);
    QFont title = m_name->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    m_name->setFont(title);
    // Keeps a name such as "<b>Blog</b>" literal; QLabel would otherwise detect markup and render
    // it.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignHCenter);
    m_name->setWordWrap(true);
    column->addWidget(m_name);
    m_about = new QLabel(this);
    m_about->setTextFormat(Qt::MarkdownText);
    m_about->setAlignment(Qt::AlignHCenter);
    m_about->setWordWrap(true);
    // With this off, a clicked link only raises linkActivated, which nothing in this class
    // connects.
    m_about->setOpenExternalLinks(false);
    m_about->setContentsMargins(10, 0, 10, 0);
    column->addWidget(m_about);
    // The site's name on IPFS and what it last published, to read and to copy.
    auto *names = new QGridLayout;
    names->setContentsMargins(10, 0, 10, 0);
    names->setHorizontalSpacing(8);
    names->setColumnStretch(1, 1);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Each shows as much as its line holds, the middle left out; the whole is in its tooltip and
    // one click on its copy button away.
    const auto identifier = [this, names, &fixed, &caption, &secondary](const QString &heading, int line) {
        // The fonts and the palette are captured by reference, which holds only because the lambda
        // is called within this constructor. It must not be stored or connected to a signal.
        auto *title = new QLabel(heading, this);
        title->setFont(caption);
        title->setPalette(secondary);
        auto *value = new ElidedLabel(Qt::ElideMiddle, this);
        value->setFont(fixed);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        auto *copy = new QToolButton(this);
        copy->setAutoRaise(true);
        copy->setIcon(SymbolIcons::icon(u"doc.on.doc"_s));
        copy->setIconSize(QSize(14, 14));
        copy->setToolTip(Tr::tr("Copy %1").arg(heading));
        copy->setAccessibleName(Tr::tr("Copy %1").arg(heading));
        // The full text is read at the click, so the button copies the current value and not the
        // shortened one. The label is also the connection's context, so the captured pointer is
        // not used once the label is gone.
        connect(copy, &QToolButton::clicked, value, [value] { QApplication::clipboard()->setText(value->fullText()); });
        names->addWidget(title, line, 0, Qt::AlignVCenter);
        names->addWidget(value, line, 1);
        names->addWidget(copy, line, 2);
        return std::pair{value, copy};
    };
    std::tie(m_ipns, m_copyIpns) = identifier(Tr::tr("IPNS"), 0);
    m_ipns->setObjectName(u"ipns"_s);
    m_copyIpns->setObjectName(u"copyIpns"_s);
    std::tie(m_cid, m_copyCid) = identifier(Tr::tr("CID"), 1);
    m_cid->setObjectName(u"cid"_s);
    m_copyCid->setObjectName(u"copyCid"_s);
    column->addLayout(names);
    column->addWidget(SheetParts::divider(this));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 0, 10, 10);
    m_share = SheetParts::button(Tr::tr("Share"), this);
    m_publish = SheetParts::button(Tr::tr("Publish"), this);
    m_edit = SheetParts::button(Tr::tr("Edit"), this);
    buttons->addWidget(m_share);
    buttons->addWidget(m_publish);
    buttons->addStretch(1);
    buttons->addWidget(m_edit);
    column->addLayout(buttons);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape then works whichever widget of the window has the focus.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &MyVorletInfoView::dismissRequested);
    connect(m_close, &QToolButton::clicked, this, &MyVorletInfoView::dismissRequested);
    connect(m_share, &QPushButton::clicked, this, [this] {
        if (m_site)
            SharingMenu::show(m_share, shareLink(*m_site));
    });
    connect(m_publish, &QPushButton::clicked, this, &MyVorletInfoView::publish);
    connect(m_edit, &QPushButton::clicked, this, &MyVorletInfoView::edit);
    // The sheet is the receiver, so Qt drops the connection when either side is destroyed.
    connect(&site, &Model::MyVorletModel::changed, this, &MyVorletInfoView::refresh);
    // Has to stay last: refresh() writes to labels and buttons whose pointers have no value until
    // the code above has set them.
    refresh();
}

// The elapsed time is worked out at the call. refresh() puts it into the label, so the wording
// stands still until the next changed().
QString MyVorletInfoView::statusText(const Model::MyVorletModel &site)
{
    const std::optional<QDateTime> &published = site.record().lastPublished;
    if (!published)
        return Tr::tr("Never Published");
    return Tr::tr("Published %1").arg(Model::relativeDescription(*published));
}

QUrl MyVorletInfoView::shareLink(const Model::MyVorletModel &site)
{
    return QUrl(u"vorlet://"_s + site.record().ipns, QUrl::StrictMode);
}

// The task from publishSite() is handed to the store with a label such as "Publishing Blog", and
// nothing is awaited here. The sheet asks to be dismissed even if the site or the store is gone.
void MyVorletInfoView::publish()
{
    // Runs on after the sheet has closed; a failure shows on the site's row in the sidebar.
    if (m_site && m_store)
        m_store->finishSiteAction(u"Publishing "_s + m_site->name(), m_site, m_services.publishSite(m_site));
    Q_EMIT dismissRequested();
}

void MyVorletInfoView::edit()
{
    // Set before the signal, so a directly connected handler of dismissRequested() already finds
    // the store in its editing state.
    if (m_store)
        m_store->setIsEditingVorlet(true);
    Q_EMIT dismissRequested();
}

void MyVorletInfoView::refresh()
{
    // When the site is gone, the sheet keeps the texts it last showed.
    if (!m_site)
        return;
    m_status->setText(statusText(*m_site));
    m_name->setText(m_site->name());
    m_about->setText(m_site->record().about);
    m_ipns->setFullText(m_site->record().ipns);
    m_copyIpns->setVisible(!m_site->record().ipns.isEmpty());
    const std::optional<QString> &cid = m_site->record().lastPublishedCID;
    // A missing CID and an empty one both count as not published.
    const bool published = cid && !cid->isEmpty();
    m_cid->setFullText(published ? *cid : Tr::tr("Not published yet"));
    // Must be hidden along with the placeholder: the label holds "Not published yet" as its full
    // text, and the button would copy that.
    m_copyCid->setVisible(published);
    // Disabling the button prevents a second publish from here while one runs. It relies on the
    // model emitting changed() when publishing starts and ends.
    const bool publishing = m_site->isPublishing();
    m_publish->setText(publishing ? Tr::tr("Publishing") : Tr::tr("Publish"));
    m_publish->setEnabled(!publishing);
}

} // namespace Vorlet::Views
