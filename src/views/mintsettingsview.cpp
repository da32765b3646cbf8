/*
 * Shows and saves a site's template settings for minting. The constructor loads the stored values
 * into m_userSettings and, when the template's declarations are available, builds a row for each
 * entry of settingKeys. Typing writes straight into that map, which is what ok() saves. ok() hands
 * a finishMint coroutine to the store and closes the sheet without waiting for publishing;
 * finishMint saves, copies and publishes in that order, and a failed step stops the ones after it.
 */
#include "mintsettingsview.h"

#include "apppalette.h"
#include "helplinkbutton.h"
#include "sheetparts.h"
#include "tabbedsheetframe.h"
#include "tr.h"

#include <model/myvorletmodel.h>
#include <publish/debugline.h>
#include <store/vorletstore.h>

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static constexpr int captionWidth = 180;

// The order here is the order of the rows. An entry starting with "separator" becomes a divider,
// one starting with "label:" a note with the rest as its text, and any other is a setting's key.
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
    // The help button joins the frame's header row, expected as the first item of its layout. If
    // that item is no QHBoxLayout, the sheet has no help button.
    if (auto *header = qobject_cast<QHBoxLayout *>(m_frame->layout()->itemAt(0)->layout()))
        header->addWidget(new HelpLinkButton(QUrl(u"https://vorlet.net/guides/mint"_s), m_frame));
    connect(m_frame, &TabbedSheetFrame::cancelRequested, this, &MintSettingsView::dismissRequested);
    connect(m_frame, &TabbedSheetFrame::okRequested, this, &MintSettingsView::ok);
    m_declared = m_services.declaredTemplateSettings ? m_services.declaredTemplateSettings(site) : std::nullopt;
    // The stored settings, over which the edits go.
    const Model::StringMap stored = site.templateSettings();
    // Stored keys without a row here are taken over too, so ok() passes them back unchanged.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        m_userSettings.insert(it.key(), it.value());

    QWidget *page = m_frame->addPage(Tr::tr("Mint Settings"), u"mint"_s);
    static_cast<QVBoxLayout *>(page->layout())->setSpacing(8);
    QLabel *published = SheetParts::footnote(
        Tr::tr("These settings are published with the site: anyone can read them, so enter no private keys."), page);
    published->setObjectName(u"publishedNote"_s);
    TabbedSheetFrame::addWidgetRow(page, published);
    // Without declarations the sheet keeps only the note above, and field() returns null for the
    // setting keys.
    if (!m_declared)
        return;
    for (const QString &key : settingKeys()) {
        if (key.startsWith(u"separator"_s)) {
            TabbedSheetFrame::addWidgetRow(page, SheetParts::spacedDivider(page));
        } else if (key.startsWith(u"label:"_s)) {
            auto *note = new QLabel(QString(key).remove(u"label:"_s), page);
            note->setWordWrap(true);
            note->setContentsMargins(0, 0, 0, 6);
            QPalette palette = note->palette();
            palette.setColor(QPalette::WindowText, AppPalette::secondaryText());
            note->setPalette(palette);
            TabbedSheetFrame::addWidgetRow(page, note);
        } else {
            // A key the template does not declare still gets a row, captioned with the key itself
            // and without a description.
            const std::optional<Render::TemplateSetting> declared =
                m_declared->contains(key) ? std::optional(m_declared->value(key)) : std::nullopt;
            QLineEdit *edit = SheetParts::field(settingValue(key), page);
            // field() finds the edit by this object name.
            edit->setObjectName(key);
            // textEdited fires for the user's typing, not for setText, so a default that is merely
            // shown does not become a stored value. Clearing a field stores an empty string; the
            // key stays in the map.
            connect(edit, &QLineEdit::textEdited, this, [this, key](const QString &text) { m_userSettings.insert(key, text); });
            TabbedSheetFrame::addRow(page, declared ? declared->name : key, edit, captionWidth);
            if (declared && !declared->description.isEmpty())
                TabbedSheetFrame::addIndentedRow(page, SheetParts::footnote(declared->description, page), captionWidth + 10);
        }
    }
}

QLineEdit *MintSettingsView::field(const QString &key) const
{
    return findChild<QLineEdit *>(key);
}

QString MintSettingsView::settingValue(const QString &key) const
{
    // A stored empty string counts as a value: with "" stored and "abc" as the default, the field
    // shows "".
    if (const auto it = m_userSettings.constFind(key); it != m_userSettings.cend())
        return *it;
    if (m_declared && m_declared->contains(key))
        return m_declared->value(key).defaultValue;
    return {};
}

// The settings written, their public copy made, then the site published. A settings file that
// could not be written has its alert and stops here: nothing is copied or published that the
// user did not save.
static QCoro::Task<Result<>> finishMint(QPointer<Model::MyVorletModel> site, QPointer<Store::VorletStore> store,
                                        SiteSheetServices services, Model::StringMap settings)
{
    // The parameters are taken by value because the coroutine can outlive the sheet; site and
    // store are guarded since either may be gone by the time it uses them.
    if (!site)
        co_return Result<>{};
    if (const Result<> merged = site->updateTemplateSettings(settings); !merged) {
        if (store)
            store->showAlert(MintSettingsView::saveFailureTitle, merged.error().message);
        co_return Result<>{}; // told already
    }
    // Unlike a failed save, a failed copy is returned to the caller, and the site is not
    // published.
    if (services.copyTemplateSettings) {
        if (const Result<> copied = services.copyTemplateSettings(*site); !copied)
            co_return copied;
    }
    // A missing publish service is no error: the task succeeds with the settings saved.
    if (!site || !services.publishSite)
        co_return Result<>{};
    QCoro::Task<Result<>> publishing = services.publishSite(site);
    const Result<> published = co_await std::move(publishing);
    co_return published;
}

void MintSettingsView::ok()
{
    QStringList printed;
    for (auto it = m_userSettings.cbegin(); it != m_userSettings.cend(); ++it)
        printed << u"\"%1\": \"%2\""_s.arg(it.key(), it.value());
    Publish::printDebugLine(u"Template-level user settings: ["_s + printed.join(u", "_s) + u']');
    // A QCoro task starts at the call, so the settings are written before finishSiteAction
    // receives the task. Without a store nothing is saved, and the sheet closes either way.
    if (m_store)
        m_store->finishSiteAction(u"Saving the template-level settings"_s, m_site,
                                  finishMint(m_site, m_store, m_services, m_userSettings));
    Q_EMIT dismissRequested();
}

} // namespace Vorlet::Views
