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
    if (auto *header = qobject_cast<QHBoxLayout *>(m_frame->layout()->itemAt(0)->layout()))
        header->addWidget(new HelpLinkButton(QUrl(u"https://vorlet.net/guides/mint"_s), m_frame));
    connect(m_frame, &TabbedSheetFrame::cancelRequested, this, &MintSettingsView::dismissRequested);
    connect(m_frame, &TabbedSheetFrame::okRequested, this, &MintSettingsView::ok);
    m_declared = m_services.declaredTemplateSettings ? m_services.declaredTemplateSettings(site) : std::nullopt;
    // The stored settings, over which the edits go.
    const Model::StringMap stored = site.templateSettings();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        m_userSettings.insert(it.key(), it.value());

    QWidget *page = m_frame->addPage(Tr::tr("Mint Settings"), u"mint"_s);
    static_cast<QVBoxLayout *>(page->layout())->setSpacing(8);
    QLabel *published = SheetParts::footnote(
        Tr::tr("These settings are published with the site: anyone can read them, so enter no private keys."), page);
    published->setObjectName(u"publishedNote"_s);
    TabbedSheetFrame::addWidgetRow(page, published);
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
            const std::optional<Render::TemplateSetting> declared =
                m_declared->contains(key) ? std::optional(m_declared->value(key)) : std::nullopt;
            QLineEdit *edit = SheetParts::field(settingValue(key), page);
            edit->setObjectName(key);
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
    if (const auto it = m_userSettings.constFind(key); it != m_userSettings.cend())
        return *it;
    if (m_declared && m_declared->contains(key))
        return m_declared->value(key).defaultValue;
    return {};
}

static QCoro::Task<> finishMint(QPointer<Model::MyVorletModel> site, QPointer<Store::VorletStore> store,
                                SiteSheetServices services, Model::StringMap settings)
{
    if (!site)
        co_return;
    // The settings file could not be written: the user hears of it; the publish goes on with
    // what is on disk.
    if (const Result<> merged = site->updateTemplateSettings(settings); !merged && store)
        store->showAlert(MintSettingsView::saveFailureTitle, merged.error().message);
    if (services.copyTemplateSettings)
        (void)services.copyTemplateSettings(*site);
    if (site && services.publishSite)
        (void)co_await services.publishSite(site);
}

void MintSettingsView::ok()
{
    QStringList printed;
    for (auto it = m_userSettings.cbegin(); it != m_userSettings.cend(); ++it)
        printed << u"\"%1\": \"%2\""_s.arg(it.key(), it.value());
    Publish::printDebugLine(u"Template-level user settings: ["_s + printed.join(u", "_s) + u']');
    finishMint(m_site, m_store, m_services, m_userSettings);
    Q_EMIT dismissRequested();
}

} // namespace Vorlet::Views
