/*
 * Builds the tabbed settings sheet and ties each control to a member of the view model's state.
 * Edits go into that working copy at once, mostly through text() and check(), while the site's
 * record stays as it is until ok() has the model save. The avatar is handled apart: a snapshot
 * taken at opening is restored on cancel or destruction unless the save was accepted. Pin status
 * flows the other way: showing the Pinning tab asks the model for a refresh, and its
 * pinStatusChanged signal leads back to showPinStatus().
 */
#include "myvorleteditview.h"

#include "artworkview.h"
#include <views/widgets/desktopopener.h>
#include <views/widgets/helplinkbutton.h>
#include "myvorleteditviewmodel.h"
#include "sheetparts.h"
#include <views/widgets/symbolicons.h>
#include "tabbedsheetframe.h"
#include "templatepicker.h"
#include <views/widgets/tr.h>

#include <model/myvorletmodel.h>
#include <publish/debugline.h>
#include <render/media/mediaarticle.h>
#include <model/myvorletavatar.h>
#include <store/vorletstore.h>

#include <QCheckBox>
#include <QDebug>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static constexpr int sheetWidth = 520;
static constexpr int captionWidth = 120;
// Rows without a caption start at 120 + 10 = 130, just past the caption column.
static constexpr int indent = captionWidth + 10;
static const QString productSite = u"https://vorlet.net"_s;
static const QString stasherySite = u"https://stashery.net"_s;
static const QString nodewardDomainName = u"nodeward.net"_s;

// The avatar snapshot is taken in the initialiser list, before buildBasic() creates the artwork
// control, so it holds the state from before any edit. The site is kept twice: m_site is a plain
// reference used while the pages are built, and m_guardedSite is for restoreAvatar(), which may
// run after the site has been deleted.
MyVorletEditView::MyVorletEditView(Model::MyVorletModel &site, Store::VorletStore &store, SiteSheetServices services,
                                   QWidget *parent)
    : QWidget(parent)
    , m_model(new MyVorletEditViewModel(site, store, std::move(services), this))
    , m_site(site)
    , m_guardedSite(&site)
    , m_avatarBefore(Publish::AvatarSnapshot::take(site))
    , m_frame(new TabbedSheetFrame(&site, sheetWidth, this))
{
    setWindowTitle(Tr::tr("Site Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
    buildBasic();
    buildAnalytics();
    // Without the Social page the tabs after it move up by one. Pages are therefore looked up by
    // tag, as tabShown() does, and not by a fixed index.
    if (!Store::VorletStore::isTindrelEdition())
        buildSocial();
    buildPinning();
    buildIntegrations();
    // The avatar goes back before the sheet asks to close, so whoever handles the signal already
    // sees the old one. Waiting for the destructor would delay this until the sheet is deleted.
    connect(m_frame, &TabbedSheetFrame::cancelRequested, this, [this] {
        restoreAvatar();
        Q_EMIT dismissRequested();
    });
    connect(m_frame, &TabbedSheetFrame::okRequested, this, &MyVorletEditView::ok);
    // ok() emits nothing itself when it succeeds. The model's save() sends the signal, and this
    // connection passes it on to the sheet's owner.
    connect(m_model, &MyVorletEditViewModel::dismissRequested, this, &MyVorletEditView::dismissRequested);
    connect(m_model, &MyVorletEditViewModel::pinStatusChanged, this, &MyVorletEditView::showPinStatus);
    connect(m_frame->tabs(), &QTabWidget::currentChanged, this, &MyVorletEditView::tabShown);
    // No check has answered yet, so this first call puts the status rows into their busy state.
    showPinStatus();
}

// Makes a line edit bound to one string member of the state, chosen by a member pointer. The name
// becomes the object name that control() searches for, so it has to match the member:
// text(&SiteSettingsState::domain, u"domain"_s) is what control<QLineEdit>("domain") finds. The
// edit is filled before the signal is connected, so the first value is not written back.
QLineEdit *MyVorletEditView::text(QString SiteSettingsState::*field, const QString &name, bool secret)
{
    QLineEdit *edit = SheetParts::field(m_model->state.*field, this, secret);
    edit->setObjectName(name);
    connect(edit, &QLineEdit::textChanged, this, [this, field](const QString &value) {
        // The state is written before canSave() is asked, so that its answer takes the new text
        // into account. Comparing the member pointer limits that question to the site name; edits
        // in other fields leave the OK button alone.
        m_model->state.*field = value;
        if (field == &SiteSettingsState::name)
            m_frame->okButton()->setEnabled(m_model->canSave());
    });
    return edit;
}

QCheckBox *MyVorletEditView::check(const QString &title, const QString &name, bool SiteSettingsState::*field)
{
    auto *box = new QCheckBox(title, this);
    box->setObjectName(name);
    // Set before the connection below is made, so showing the stored value does not count as a
    // change by the user.
    box->setChecked(m_model->state.*field);
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) { m_model->state.*field = on; });
    return box;
}

// The Tindrel edition changes this page in three ways: the author name is left out, the template
// row appears only when the site uses some other template, and a highlight colour row is added.
void MyVorletEditView::buildBasic()
{
    QWidget *page = m_frame->addPage(Tr::tr("Basic Info"), u"basic"_s);
    m_artwork = ArtworkView::forSite(m_site, page);
    TabbedSheetFrame::addIndentedRow(page, m_artwork, indent);
    TabbedSheetFrame::addIndentedRow(
        page, check(Tr::tr("Save circularized avatar image on disk"), u"saveRoundAvatar"_s, &SiteSettingsState::saveRoundAvatar),
        indent);
    TabbedSheetFrame::addRow(page, Tr::tr("Site Name"), text(&SiteSettingsState::name, u"name"_s), captionWidth);
    QLineEdit *domain = text(&SiteSettingsState::domain, u"domain"_s);
    domain->setPlaceholderText(u"example.eth"_s);
    TabbedSheetFrame::addRow(page, Tr::tr("Domain"), domain, captionWidth);
    TabbedSheetFrame::addIndentedRow(
        page,
        SheetParts::footnote(Tr::tr("This domain will be used in places that need a domain prefix, like for RSS or "
                                    "Podcast feeds."),
                             page),
        indent);
    TabbedSheetFrame::addIndentedRow(
        page, check(Tr::tr("Ask search engine not to index the site"), u"doNotIndex"_s, &SiteSettingsState::doNotIndex),
        indent);
    auto *about = new QPlainTextEdit(m_model->state.about, page);
    about->setObjectName(u"about"_s);
    about->setFixedHeight(80);
    // Makes the Tab key move on to the next control; by default a plain text edit would insert a
    // tab character.
    about->setTabChangesFocus(true);
    // This textChanged signal carries no text, unlike the one of QLineEdit, so the handler reads
    // the whole document from the editor on each change.
    connect(about, &QPlainTextEdit::textChanged, this, [this, about] { m_model->state.about = about->toPlainText(); });
    TabbedSheetFrame::addRow(page, Tr::tr("About"), about, captionWidth, true);
    const bool edition = Store::VorletStore::isTindrelEdition();
    if (!edition)
        TabbedSheetFrame::addRow(page, Tr::tr("Author Name"), text(&SiteSettingsState::authorName, u"authorName"_s),
                                 captionWidth);
    auto *picker = new QComboBox(page);
    picker->setObjectName(u"templateName"_s);
    // The list of names comes from an optional callback. When none is set, the picker is filled
    // from an empty list and still receives the problem text and the current name.
    TemplatePicker::fill(*picker, m_model->services().templateNames ? m_model->services().templateNames() : QStringList(),
                         m_model->services().templateProblem, m_model->state.templateName);
    // activated fires only when the user picks an entry, not when code changes the selection.
    // Filling the picker therefore cannot overwrite the stored template name.
    connect(picker, &QComboBox::activated, this,
            [this, picker](int index) { m_model->state.templateName = TemplatePicker::nameAt(*picker, index); });
    // In the edition, a site on the Tindrel template has nothing to choose here. The picker is
    // then in no layout but still a child of the page, so it must be hidden or it would be drawn
    // over the page's corner. A site on another template keeps the row and can be switched.
    if (!edition || m_model->state.templateName != Render::tindrelTemplateName)
        TabbedSheetFrame::addRow(page, Tr::tr("Template"), picker, captionWidth);
    else
        picker->hide();
    if (edition) {
        auto *colour = new QPushButton(page);
        colour->setObjectName(u"highlightColor"_s);
        colour->setFixedSize(44, 22);
        // name() yields #rrggbb without alpha, so the swatch is painted opaque: a half transparent
        // pure red shows as #ff0000. The state still receives the colour as chosen, alpha
        // included.
        const auto paint = [colour](const QColor &c) {
            colour->setStyleSheet(u"QPushButton { background: %1; border: 1px solid palette(mid); border-radius: 4px; }"_s.arg(c.name()));
        };
        // How the pages show the user's colour where text in it would not read as it is (the
        // template's own colours are made to read).
        QLabel *note = SheetParts::footnote(QString(), page);
        note->setObjectName(u"highlightColorNote"_s);
        // An empty note means there is nothing to explain, and the label is hidden so that it
        // takes no room in the page.
        const auto explain = [note](const QColor &c) {
            note->setText(SiteSettingsState::highlightColorNote(c.name()));
            note->setVisible(!note->text().isEmpty());
        };
        paint(m_model->state.selectedColor);
        // The note is only about a colour the user has set. A colour that comes from the template
        // gets none, even though the swatch shows it.
        if (m_model->state.hasOwnHighlightColor())
            explain(m_model->state.selectedColor);
        else
            note->hide();
        connect(colour, &QPushButton::clicked, this, [this, colour, paint, explain] {
            const QColor chosen = QColorDialog::getColor(m_model->state.selectedColor, this, QString(),
                                                         QColorDialog::ShowAlphaChannel);
            // Cancelling the dialog returns an invalid colour; the state, the swatch and the note
            // then stay as they were.
            if (!chosen.isValid())
                return;
            m_model->state.setHighlightColor(chosen);
            paint(chosen);
            explain(chosen);
        });
        auto *holder = new QWidget(page);
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(colour);
        row->addStretch(1);
        TabbedSheetFrame::addRow(page, Tr::tr("Highlight Color"), holder, captionWidth - 10);
        TabbedSheetFrame::addIndentedRow(page, note, indent);
    }
    TabbedSheetFrame::addIndentedRow(
        page, check(Tr::tr("Prewarm new post on public gateways"), u"prewarmNewPost"_s, &SiteSettingsState::prewarmNewPost),
        indent);
}

void MyVorletEditView::buildAnalytics()
{
    QWidget *page = m_frame->addPage(Tr::tr("Analytics"), u"analytics"_s);
    TabbedSheetFrame::addIndentedRow(page,
                                     check(Tr::tr("Enable Plausible for Traffic Analytics"), u"plausibleEnabled"_s,
                                           &SiteSettingsState::plausibleEnabled),
                                     indent);
    TabbedSheetFrame::addRow(page, Tr::tr("Domain"), text(&SiteSettingsState::plausibleDomain, u"plausibleDomain"_s),
                             captionWidth);
    TabbedSheetFrame::addRow(page, Tr::tr("API Key"),
                             text(&SiteSettingsState::plausibleAPIKey, u"plausibleAPIKey"_s, true), captionWidth);
    TabbedSheetFrame::addRow(page, Tr::tr("API Server"),
                             text(&SiteSettingsState::plausibleAPIServer, u"plausibleAPIServer"_s), captionWidth);
}

// The five rows differ only in caption and member, so they are built from two lists that are read
// side by side.
void MyVorletEditView::buildSocial()
{
    QWidget *page = m_frame->addPage(Tr::tr("Social"), u"social"_s);
    const std::pair<QString, QString SiteSettingsState::*> rows[] = {
        {Tr::tr("Mastodon"), &SiteSettingsState::mastodonUsername},
        {Tr::tr("Twitter"), &SiteSettingsState::twitterUsername},
        {Tr::tr("GitHub"), &SiteSettingsState::githubUsername},
        {Tr::tr("Telegram"), &SiteSettingsState::telegramUsername},
        {Tr::tr("Discord Link"), &SiteSettingsState::discordLink},
    };
    // names[i] must be the member name of rows[i]; index 2, for example, is githubUsername in
    // both. If the orders drifted apart, each edit would still change its own member, but
    // control() would return the wrong one for a name.
    const QStringList names{u"mastodonUsername"_s, u"twitterUsername"_s, u"githubUsername"_s, u"telegramUsername"_s,
                            u"discordLink"_s};
    for (int i = 0; i < 5; ++i)
        TabbedSheetFrame::addRow(page, rows[i].first, text(rows[i].second, names[i]), captionWidth);
}

static QToolButton *statusButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

static QProgressBar *busyBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // A range of 0 to 0 puts the bar into its endless busy animation, fitting for a request whose
    // progress is not known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    return bar;
}

// The input fields show the working copy, but the status rows depend on the record as it stands
// when the sheet is built. Ticking a service here does not add its status row to the open sheet;
// the row appears in a sheet built after the setting was saved. A row that was not built leaves
// its pointer null, and tabShown() and showPinStatus() take that to mean there is nothing to check
// or draw.
void MyVorletEditView::buildPinning()
{
    QWidget *page = m_frame->addPage(Tr::tr("Pinning"), u"pinning"_s);
    const Model::MyVorletRecord &record = m_site.record();
    TabbedSheetFrame::addIndentedRow(
        page, check(Tr::tr("Enable Stashery for Pinning"), u"stasheryEnabled"_s, &SiteSettingsState::stasheryEnabled), indent);
    TabbedSheetFrame::addRow(page, Tr::tr("API Endpoint"),
                             text(&SiteSettingsState::stasheryAPIEndpoint, u"stasheryAPIEndpoint"_s), captionWidth);
    QLabel *help = SheetParts::footnote(
        Tr::tr("You can get your API endpoint after you have added this site to <a href=\"%1\">Stashery</a>.").arg(stasherySite),
        page);
    help->setTextFormat(Qt::RichText);
    // QLabel emits linkActivated only while it does not open links itself, and the handler below
    // relies on that signal to send them through DesktopOpener.
    help->setOpenExternalLinks(false);
    connect(help, &QLabel::linkActivated, this, [](const QString &link) { DesktopOpener::open(QUrl(link)); });
    TabbedSheetFrame::addIndentedRow(page, help, indent);
    if (record.stasheryEnabled.value_or(false)) {
        m_stasheryRow = new QWidget(page);
        auto *row = new QHBoxLayout(m_stasheryRow);
        row->setContentsMargins(0, 0, 0, 0);
        m_stasheryBusy = busyBar(m_stasheryRow);
        m_stasheryStatus = statusButton(m_stasheryRow);
        m_stasheryStatus->setObjectName(u"stasheryStatus"_s);
        row->addWidget(m_stasheryBusy, 1);
        row->addWidget(m_stasheryStatus);
        row->addStretch(1);
        // The model returns no address when there is nothing to preview, and the click then does
        // nothing visible.
        connect(m_stasheryStatus, &QToolButton::clicked, this, [this] {
            if (const std::optional<QUrl> url = m_model->stasheryPreview())
                DesktopOpener::open(*url);
        });
        TabbedSheetFrame::addRow(page, Tr::tr("Pin Status"), m_stasheryRow, captionWidth);
    }
    // The edition has no Filebase section. Leaving here keeps m_filebaseRow and its buttons null.
    if (Store::VorletStore::isTindrelEdition())
        return;
    TabbedSheetFrame::addWidgetRow(page, SheetParts::spacedDivider(page));
    TabbedSheetFrame::addIndentedRow(
        page, check(Tr::tr("Enable Filebase for Pinning"), u"filebaseEnabled"_s, &SiteSettingsState::filebaseEnabled), indent);
    TabbedSheetFrame::addRow(page, Tr::tr("Pin Name"), text(&SiteSettingsState::filebasePinName, u"filebasePinName"_s),
                             captionWidth);
    TabbedSheetFrame::addRow(page, Tr::tr("API Token"),
                             text(&SiteSettingsState::filebaseAPIToken, u"filebaseAPIToken"_s, true), captionWidth);
    if (record.filebaseRequestID) {
        QLabel *request = SheetParts::footnote(*record.filebaseRequestID, page);
        request->setObjectName(u"filebaseRequestID"_s);
        // Plain text keeps the label from detecting markup in an identifier that came from
        // elsewhere; it is shown character for character.
        request->setTextFormat(Qt::PlainText);
        TabbedSheetFrame::addRow(page, Tr::tr("Request ID"), request, captionWidth);
    }
    if (record.filebaseEnabled.value_or(false)) {
        m_filebaseRow = new QWidget(page);
        auto *row = new QHBoxLayout(m_filebaseRow);
        row->setContentsMargins(0, 0, 0, 0);
        m_filebaseBusy = busyBar(m_filebaseRow);
        m_filebaseStatus = statusButton(m_filebaseRow);
        m_filebaseStatus->setObjectName(u"filebaseStatus"_s);
        m_filebaseMessage = statusButton(m_filebaseRow);
        m_filebaseMessage->setObjectName(u"filebaseMessage"_s);
        m_filebaseMessage->setAutoRaise(true);
        m_filebaseMessage->setIcon(SymbolIcons::icon(u"exclamationmark.triangle.fill"_s));
        row->addWidget(m_filebaseBusy, 1);
        row->addWidget(m_filebaseStatus);
        row->addWidget(m_filebaseMessage);
        row->addStretch(1);
        connect(m_filebaseStatus, &QToolButton::clicked, this, [this] {
            if (const std::optional<QUrl> url = m_model->filebasePreview())
                DesktopOpener::open(*url);
        });
        connect(m_filebaseMessage, &QToolButton::clicked, this,
                [] { DesktopOpener::open(QUrl(MyVorletEditViewModel::filebaseKeysPage)); });
        TabbedSheetFrame::addRow(page, Tr::tr("Pin Status"), m_filebaseRow, captionWidth);
    }
}

void MyVorletEditView::buildIntegrations()
{
    QWidget *page = m_frame->addPage(Tr::tr("Integrations"), u"integrations"_s);
    // Lays out a switch with a help button at the far right. check() creates the box as a child of
    // the sheet, and adding it to this layout moves it into the holder. The leading space of 120 +
    // 30 = 150 lies ten past the 140 wide captions of this page, the same step that indent adds to
    // captionWidth elsewhere.
    const auto switchRow = [this, page](QCheckBox *box, const QString &help) {
        auto *holder = new QWidget(page);
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addSpacing(captionWidth + 30);
        row->addWidget(box);
        row->addStretch(1);
        row->addWidget(new HelpLinkButton(QUrl(help), holder));
        TabbedSheetFrame::addWidgetRow(page, holder);
    };
    if (!Store::VorletStore::isTindrelEdition()) {
        switchRow(check(Tr::tr("Enable Juicebox Integration"), u"juiceboxEnabled"_s, &SiteSettingsState::juiceboxEnabled),
                  productSite + u"/guides/juicebox"_s);
        TabbedSheetFrame::addRow(page, Tr::tr("Project ID"),
                                 text(&SiteSettingsState::juiceboxProjectID, u"juiceboxProjectID"_s), captionWidth + 20);
        TabbedSheetFrame::addRow(page, Tr::tr("Project ID (Goerli)"),
                                 text(&SiteSettingsState::juiceboxProjectIDGoerli, u"juiceboxProjectIDGoerli"_s),
                                 captionWidth + 20);
        TabbedSheetFrame::addWidgetRow(page, SheetParts::spacedDivider(page));
    }
    switchRow(check(Tr::tr("Enable %1 for IPNS").arg(nodewardDomainName), u"nodewardEnabled"_s,
                    &SiteSettingsState::nodewardEnabled),
              productSite + u"/guides/nodeward"_s);
    TabbedSheetFrame::addRow(page, Tr::tr("Domain"), text(&SiteSettingsState::nodewardDomain, u"nodewardDomain"_s),
                             captionWidth + 20);
    TabbedSheetFrame::addRow(page, Tr::tr("API Key"), text(&SiteSettingsState::nodewardAPIKey, u"nodewardAPIKey"_s, true),
                             captionWidth + 20);
}

// currentChanged does not fire for a tab that is already current. Without this call, a sheet shown
// with Pinning in front would not start a check.
void MyVorletEditView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    tabShown(m_frame->tabs()->currentIndex());
}

// Starts the status checks whenever the Pinning tab comes to the front, so going back to it asks
// again. The answers arrive later through pinStatusChanged. The page itself is compared because
// its index depends on whether Social was built.
void MyVorletEditView::tabShown(int index)
{
    if (m_frame->pageAt(index) != m_frame->page(u"pinning"_s))
        return;
    if (m_stasheryRow)
        m_model->refreshStasheryPinStatus();
    if (m_filebaseRow && !Store::VorletStore::isTindrelEdition())
        m_model->refreshFilebasePinStatus();
}

// Draws both status rows from the model and can be called at any time. Until a check has answered,
// the busy bar stands in for the status button, even if the record already holds an identifier
// from an earlier session. The hidden button gets its text and icon as well, which does no harm
// and keeps the code in one path.
void MyVorletEditView::showPinStatus()
{
    if (m_stasheryRow) {
        const bool known = m_model->stasheryPinStatus.has_value();
        m_stasheryBusy->setVisible(!known);
        m_stasheryStatus->setVisible(known);
        // The title comes back as an English word and serves as the key for the translation.
        m_stasheryStatus->setText(Tr::tr(qPrintable(m_model->stasheryStatusTitle())));
        m_stasheryStatus->setIcon(SymbolIcons::icon(m_model->stasheryStatusSymbol()));
    }
    if (m_filebaseRow) {
        const bool known = m_model->filebasePinStatus.has_value();
        m_filebaseBusy->setVisible(!known);
        m_filebaseStatus->setVisible(known);
        const QString status = m_model->filebasePinStatus.value_or(QString());
        m_filebaseStatus->setText(MyVorletEditViewModel::capitalised(status));
        // The symbol is looked up with the status as received, not with the capitalised text:
        // "pinned" finds the check mark, while "Pinned" would end at the question mark.
        m_filebaseStatus->setIcon(SymbolIcons::icon(MyVorletEditViewModel::filebaseStatusSymbol(status)));
        m_filebaseMessage->setVisible(known && m_model->filebasePinStatusMessage.has_value());
        m_filebaseMessage->setText(m_model->filebasePinStatusMessage.value_or(QString()));
    }
}

// Covers the ways out that pass through neither button, such as deletion by the parent. After
// Cancel this calls restoreAvatar() a second time, which does something only if the snapshot still
// reports a change.
MyVorletEditView::~MyVorletEditView()
{
    if (!m_confirmed)
        restoreAvatar();
}

// Does nothing if the site is gone or the avatar is as it was, so an untouched avatar is not
// written again. A failed restore is only logged, because the sheet is on its way out.
void MyVorletEditView::restoreAvatar()
{
    if (!m_guardedSite || !m_avatarBefore.changed())
        return;
    if (const Result<> restored = m_avatarBefore.restore(*m_guardedSite); !restored)
        qWarning().noquote() << "The avatar could not be put back:" << restored.error().message << restored.error().detail;
}

// The model's save() returns false only for an invalid domain, which is why that is the one alert
// here. On success it emits dismissRequested before it returns, so a receiver must not delete the
// sheet within that signal: m_confirmed is set afterwards, and the destructor reads it to decide
// whether the avatar stays.
void MyVorletEditView::ok()
{
    if (m_model->save()) {
        m_confirmed = true;
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, MyVorletEditViewModel::invalidDomainTitle,
                                Tr::tr("Invalid Domain Name"), QMessageBox::NoButton, this);
    box->setInformativeText(Tr::tr(qPrintable(MyVorletEditViewModel::invalidDomainText)));
    box->addButton(Tr::tr("OK"), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::WindowModal);
    // open() returns at once while the alert is still on screen, so the box lives on the heap and
    // frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(u"invalidDomainAlert"_s);
    box->open();
}

} // namespace Vorlet::Views
