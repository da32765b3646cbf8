/*
 * Edits the template-level settings of one site: first those its template declares for itself,
 * then a fixed list of minting settings. Stored values are loaded into m_userSettings, the fields
 * write the user's typing into it, and m_stored keeps the starting values for comparison. On OK
 * the settings go to a coroutine that writes them, copies them and then either rebuilds or
 * publishes the site. The sheet closes without waiting for that, so the coroutine works on copies
 * and guarded pointers.
 */
#include "mintsettingsview.h"

#include <views/widgets/apppalette.h>
#include <views/widgets/helplinkbutton.h>
#include "sheetparts.h"
#include "sitesettingsstate.h"
#include "tabbedsheetframe.h"
#include <views/widgets/tr.h>

#include <model/myvorletmodel.h>
#include <publish/debugline.h>
#include <store/vorletstore.h>

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static constexpr int captionWidth = 180;
static constexpr int logoSize = 16;

// The order here is the order on the page. Entries that start with "separator" become a divider
// and those that start with "label:" a line of text; the rest are keys with a field.
// templateKeys() also uses the list to tell the template's own settings from these.
const QStringList &MintSettingsView::settingKeys()
{
    static const QStringList keys{
        u"collectionAddress"_s,
        u"collectionCategory"_s,
        u"curatorAddress"_s,
        u"separator1"_s,
        u"label:If you want to use a different RPC endpoint, please enter it below."_s,
        u"ethereumMainnetRPC"_s,
        u"ethereumSepoliaRPC"_s,
        u"optimismMainnetRPC"_s,
        u"optimismSepoliaRPC"_s,
        u"arbitrumMainnetRPC"_s,
        u"arbitrumSepoliaRPC"_s,
        u"baseMainnetRPC"_s,
        u"baseSepoliaRPC"_s,
    };
    return keys;
}

// Needs both the "RPC" ending and a known chain at the start: "baseMainnetRPC" gives "base-logo",
// while "collectionAddress" gives an empty string and so no logo.
QString MintSettingsView::logoName(const QString &key)
{
    static const QList<std::pair<QString, QString>> chains{{u"ethereum"_s, u"eth-logo"_s},
                                                           {u"optimism"_s, u"op-logo"_s},
                                                           {u"arbitrum"_s, u"arb-logo"_s},
                                                           {u"base"_s, u"base-logo"_s}};
    if (!key.endsWith(u"RPC"_s))
        return {};
    for (const auto &[chain, logo] : chains) {
        if (key.startsWith(chain))
            return logo;
    }
    return {};
}

QString MintSettingsView::ownCaption(const QString &key)
{
    // Built on the first call, so the captions keep the language that was active then.
    static const QHash<QString, QString> captions{
        {u"collectionAddress"_s, Tr::tr("Collection Address")},
        {u"collectionCategory"_s, Tr::tr("Collection Category")},
        {u"curatorAddress"_s, Tr::tr("Curator Address")},
        {u"ethereumMainnetRPC"_s, Tr::tr("Ethereum Mainnet RPC")},
        {u"ethereumSepoliaRPC"_s, Tr::tr("Ethereum Sepolia RPC")},
        {u"optimismMainnetRPC"_s, Tr::tr("Optimism Mainnet RPC")},
        {u"optimismSepoliaRPC"_s, Tr::tr("Optimism Sepolia RPC")},
        {u"arbitrumMainnetRPC"_s, Tr::tr("Arbitrum Mainnet RPC")},
        {u"arbitrumSepoliaRPC"_s, Tr::tr("Arbitrum Sepolia RPC")},
        {u"baseMainnetRPC"_s, Tr::tr("Base Mainnet RPC")},
        {u"baseSepoliaRPC"_s, Tr::tr("Base Sepolia RPC")},
    };
    // A key without a caption is shown as it is.
    return captions.value(key, key);
}

// What the template declares beyond settingKeys(). Empty when the declared settings could not be
// had, so callers need no check of their own.
QStringList MintSettingsView::templateKeys() const
{
    QStringList keys;
    if (!m_declared)
        return keys;
    for (auto it = m_declared->cbegin(); it != m_declared->cend(); ++it) {
        if (!settingKeys().contains(it.key()))
            keys.append(it.key());
    }
    return keys;
}

// The caption column of a setting: the chain's logo when the key has one, then the caption,
// left-aligned in `width` points.
static QWidget *captionWithLogo(const QString &key, const QString &text, int width, QWidget *parent)
{
    auto *caption = new QWidget(parent);
    // The key in the object name lets one caption be found among the many on the page.
    caption->setObjectName(u"caption:"_s + key);
    caption->setFixedWidth(width);
    auto *row = new QHBoxLayout(caption);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (const QString logo = MintSettingsView::logoName(key); !logo.isEmpty()) {
        auto *image = new QLabel(caption);
        image->setObjectName(u"logo:"_s + key);
        // Drawn at the screen's pixel ratio to stay sharp: at a ratio of 2 the 16 point logo is 32
        // pixels wide.
        const qreal scale = parent ? parent->devicePixelRatioF() : 1.0;
        QPixmap pixmap = QIcon(u":/vorlet/logos/"_s + logo + u".svg"_s).pixmap(QSize(logoSize, logoSize), scale);
        image->setPixmap(pixmap);
        image->setFixedSize(logoSize, logoSize);
        row->addWidget(image);
    }
    auto *label = new QLabel(text, caption);
    label->setObjectName(u"captionText"_s);
    row->addWidget(label);
    row->addStretch(1);
    return caption;
}

// Builds one setting's row: caption, field and, where declared, the template's description
// beneath. It reads m_declared and m_userSettings, so the constructor fills both before the first
// call.
void MintSettingsView::addSettingRow(QWidget *page, const QString &key, const QString &fallbackCaption)
{
    const std::optional<Render::TemplateSetting> declared =
        m_declared && m_declared->contains(key) ? std::optional(m_declared->value(key)) : std::nullopt;
    QLineEdit *edit = SheetParts::field(settingValue(key), page);
    // field() finds the line edit by this name, so it must stay the bare key.
    edit->setObjectName(key);
    // textEdited fires for the user's typing alone. A default shown in an untouched field is
    // therefore not stored as the user's choice, and a later change of the template's default
    // still takes effect.
    connect(edit, &QLineEdit::textEdited, this, [this, key](const QString &text) { m_userSettings.insert(key, text); });
    auto *row = new QWidget(page);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // The name declared by the template wins over the fallback caption, also for the minting
    // settings.
    line->addWidget(captionWithLogo(key, declared && !declared->name.isEmpty() ? declared->name : fallbackCaption,
                                    captionWidth, row));
    line->addWidget(edit, 1);
    TabbedSheetFrame::addWidgetRow(page, row);
    // Indented by the caption column and 10 more, 190 in all, to stand beneath the field.
    if (declared && !declared->description.isEmpty())
        TabbedSheetFrame::addIndentedRow(page, SheetParts::footnote(declared->description, page), captionWidth + 10);
    if (key != SiteSettingsState::highlightColorKey)
        return;
    // How the pages show the user's colour where text in it would not read as it is (the
    // template's own colours are made to read).
    QLabel *note = SheetParts::footnote(QString(), page);
    note->setObjectName(u"highlightColorNote"_s);
    // The note is shown only while there is something to say about the colour.
    const auto explain = [note](const QString &colour) {
        note->setText(SiteSettingsState::highlightColorNote(colour));
        note->setVisible(!note->text().isEmpty());
    };
    // The note speaks of a colour the user has set. With only the template's default in the field
    // it stays hidden until the text changes.
    if (m_userSettings.contains(key))
        explain(edit->text());
    else
        note->hide();
    // The note is the connection's context, so the handler goes when the note does.
    connect(edit, &QLineEdit::textChanged, note, explain);
    TabbedSheetFrame::addIndentedRow(page, note, captionWidth + 10);
}

MintSettingsView::MintSettingsView(Model::MyVorletModel &site, Store::VorletStore &store, SiteSheetServices services,
                                   QWidget *parent)
    : QWidget(parent)
    , m_site(&site)
    , m_store(&store)
    , m_services(std::move(services))
    , m_frame(new TabbedSheetFrame(&site, 560, this))
{
    setWindowTitle(Tr::tr("Mint Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
    // The help link joins the frame's top row, taken to be the first item of its layout. If that
    // item is not a horizontal layout the cast gives null and the link is left out.
    if (auto *header = qobject_cast<QHBoxLayout *>(m_frame->layout()->itemAt(0)->layout()))
        header->addWidget(new HelpLinkButton(QUrl(u"https://vorlet.net/guides/mint"_s), m_frame));
    connect(m_frame, &TabbedSheetFrame::cancelRequested, this, &MintSettingsView::dismissRequested);
    connect(m_frame, &TabbedSheetFrame::okRequested, this, &MintSettingsView::ok);
    // Fetched before any row is built, since captions, defaults and descriptions all come from it.
    m_declared = m_services.declaredTemplateSettings(site);
    // The stored settings, over which the edits go.
    m_stored = site.templateSettings();
    // Stored values count as the user's own from the start, so OK writes them back together with
    // the edits. m_stored itself stays as loaded, for changesPages() to compare with.
    for (auto it = m_stored.begin(); it != m_stored.end(); ++it)
        m_userSettings.insert(it.key(), it.value());

    QWidget *page = m_frame->addPage(Tr::tr("Mint Settings"), u"mint"_s);
    // Relies on addPage() giving the page a vertical box layout.
    static_cast<QVBoxLayout *>(page->layout())->setSpacing(8);
    QLabel *published = SheetParts::footnote(
        Tr::tr("These settings are published with the site: anyone can read them, so enter no private keys."), page);
    published->setObjectName(u"publishedNote"_s);
    TabbedSheetFrame::addWidgetRow(page, published);
    // Without declared settings the page ends after the note and offers no fields.
    if (!m_declared)
        return;
    // First what the template itself offers (its colour, its lines of text), then the minting
    // settings.
    const QStringList own = templateKeys();
    // The template's own keys have no caption here, so the key itself is the fallback.
    for (const QString &key : own)
        addSettingRow(page, key, key);
    // The divider parts two groups and is left out when the first one is empty.
    if (!own.isEmpty())
        TabbedSheetFrame::addWidgetRow(page, SheetParts::spacedDivider(page));
    for (const QString &key : settingKeys()) {
        if (key.startsWith(u"separator"_s)) {
            TabbedSheetFrame::addWidgetRow(page, SheetParts::spacedDivider(page));
        } else if (key.startsWith(u"label:"_s)) {
            // Works on a copy, as the key belongs to the shared static list; "label:If you
            // want..." is shown as "If you want...".
            auto *note = new QLabel(QString(key).remove(u"label:"_s), page);
            note->setWordWrap(true);
            note->setContentsMargins(0, 0, 0, 6);
            QPalette palette = note->palette();
            palette.setColor(QPalette::WindowText, AppPalette::secondaryText());
            note->setPalette(palette);
            TabbedSheetFrame::addWidgetRow(page, note);
        } else {
            addSettingRow(page, key, ownCaption(key));
        }
    }
}

// Null for a key that has no row on the page.
QLineEdit *MintSettingsView::field(const QString &key) const
{
    return findChild<QLineEdit *>(key);
}

// The user's value comes first, then the template's default, then an empty string. A stored empty
// string counts as a value: a field the user has cleared stays empty and does not fall back to the
// default.
QString MintSettingsView::settingValue(const QString &key) const
{
    if (const auto it = m_userSettings.constFind(key); it != m_userSettings.cend())
        return *it;
    if (m_declared && m_declared->contains(key))
        return m_declared->value(key).defaultValue;
    return {};
}

// The settings written, their public copy made, then the site rebuilt (a setting the template
// renders into its pages) or published. A settings file that could not be written has its alert
// and stops here: nothing is copied or published that the user did not save.
static QCoro::Task<Result<>> finishMint(QPointer<Model::MyVorletModel> site, QPointer<Store::VorletStore> store,
                                        SiteSheetServices services, Model::StringMap settings, bool pagesChange)
{
    // The site is watched and not owned; if it has gone there is nothing to save, and that is no
    // error.
    if (!site)
        co_return Result<>{};
    // The alert is shown here and an empty result, meaning success, is returned, so the failure is
    // not reported a second time by the caller.
    if (const Result<> merged = site->updateTemplateSettings(settings); !merged) {
        if (store)
            store->showAlert(MintSettingsView::saveFailureTitle, merged.error().message);
        co_return Result<>{}; // told already
    }
    // An optional service, skipped when not supplied. If the copy fails, its error goes to the
    // caller and nothing is rebuilt or published.
    if (services.copyTemplateSettings) {
        if (const Result<> copied = services.copyTemplateSettings(*site); !copied)
            co_return copied;
    }
    // A setting the template renders into its pages needs the pages made again, and the
    // rebuild publishes when it is done; the others reach readers with the settings file.
    if (pagesChange && services.rebuildSite) {
        if (!site)
            co_return Result<>{};
        QCoro::Task<Result<>> rebuilding = services.rebuildSite(site);
        const Result<> rebuilt = co_await std::move(rebuilding);
        co_return rebuilt;
    }
    if (!site)
        co_return Result<>{};
    QCoro::Task<Result<>> publishing = services.publishSite(site);
    const Result<> published = co_await std::move(publishing);
    co_return published;
}

// Looks only at the template's own keys, so a new curatorAddress does not ask for a rebuild. A
// stored "#ff0000" left as it is does not count; changed to "#00ff00" it does, and so does a value
// for a key that had none stored.
bool MintSettingsView::changesPages() const
{
    for (const QString &key : templateKeys()) {
        const auto edited = m_userSettings.constFind(key);
        const auto stored = m_stored.constFind(key);
        // Neither stored nor typed: the pages keep the template's default.
        if (edited == m_userSettings.cend())
            continue;
        if (stored == m_stored.cend() || *stored != *edited)
            return true;
    }
    return false;
}

void MintSettingsView::ok()
{
    QStringList printed;
    for (auto it = m_userSettings.cbegin(); it != m_userSettings.cend(); ++it)
        printed << u"\"%1\": \"%2\""_s.arg(it.key(), it.value());
    Publish::printDebugLine(u"Template-level user settings: ["_s + printed.join(u", "_s) + u']');
    // The arguments are copies, so the task can outlive this sheet. It starts as soon as
    // finishMint() is called, and the settings file is written before finishSiteAction() receives
    // the task to follow it.
    if (m_store)
        m_store->finishSiteAction(u"Saving the template-level settings"_s, m_site,
                                  finishMint(m_site, m_store, m_services, m_userSettings, changesPages()));
    // The sheet asks to close at once; rebuilding or publishing goes on behind it.
    Q_EMIT dismissRequested();
}

} // namespace Vorlet::Views
