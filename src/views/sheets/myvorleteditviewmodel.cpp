/*
 * Keeps the settings sheet's working copy of a site and carries out its saving and its pin status
 * checks. save() checks the domain, applies the copy to the record and gives the store a coroutine
 * that writes the template settings first and then saves and rebuilds. The status checks are
 * coroutines too and can outlast the sheet, so they hold QPointers and test them after waiting.
 * Their answers land in the model's public status members, and pinStatusChanged tells the view to
 * redraw.
 */
#include "myvorleteditviewmodel.h"

#include <model/myvorletmodel.h>
#include <publish/debugline.h>
#include <store/vorletstore.h>

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static Q_LOGGING_CATEGORY(lcSiteEdit, "VorletMyVorletEditViewModel")

MyVorletEditViewModel::MyVorletEditViewModel(Model::MyVorletModel &site, Store::VorletStore &store,
                                             SiteSheetServices services, QObject *parent)
    : QObject(parent)
    , state(SiteSettingsState::fromRecord(site.record()))
    , stasheryPinCID(site.record().stasheryPinCID)
    , m_site(&site)
    , m_store(&store)
    , m_services(std::move(services))
{
    // The state starts from the record and is completed here with the template's settings. Without
    // a callback for the declared settings, nullopt is passed in their place.
    state.takeTemplateSettings(site.templateSettings(), m_services.declaredTemplateSettings
                                                            ? m_services.declaredTemplateSettings(site)
                                                            : std::nullopt);
}

// After OK: template settings, their public copy, then the record and the rebuild. Template
// settings that could not be written have their alert and no public copy is made of them.
static QCoro::Task<Result<>> saveAfterOk(QPointer<Model::MyVorletModel> site, QPointer<Store::VorletStore> store,
                                         SiteSheetServices services, Model::StringMap userSettings)
{
    // A site deleted before the task runs leaves nothing to save, which counts as success.
    if (!site)
        co_return Result<>{};
    Result<> copied;
    // A failure here does not stop the save: the user is alerted and the record is still stored
    // and rebuilt.
    if (const Result<> merged = site->updateTemplateSettings(userSettings); !merged) {
        qCWarning(lcSiteEdit).noquote() << "Template settings of" << site->idString() << "not written:"
                                        << merged.error().detail;
        if (store)
            store->showAlert(siteSaveFailureTitle, merged.error().message);
    } else if (services.copyTemplateSettings) {
        copied = services.copyTemplateSettings(*site); // the record is saved all the same
    }
    QCoro::Task<Result<>> saving = saveThenRebuild(site, store, std::move(services));
    const Result<> saved = co_await std::move(saving);
    // A failed save outranks a failed copy. If the save worked, the result is that of the copy,
    // which stays a success when no copy was attempted.
    co_return saved ? copied : saved;
}

// False means the domain was refused, and at that point neither the record nor the disk has been
// touched. The view keeps the sheet open in that case.
bool MyVorletEditViewModel::save()
{
    if (!m_site)
        return true;
    if (!SiteSettingsState::isValidDomain(state.domain))
        return false;
    m_site->update([this](Model::MyVorletRecord &record) { state.applyTo(record); });
    // The coroutine takes its arguments by value, including the user's template settings, so it
    // can go on after the sheet and its state are gone.
    if (m_store)
        m_store->finishSiteAction(u"Saving the settings of "_s + m_site->name(), m_site,
                                  saveAfterOk(m_site, m_store, m_services, state.userSettings));
    Q_EMIT dismissRequested();
    return true;
}

static QCoro::Task<> checkStashery(QPointer<MyVorletEditViewModel> sheet, QPointer<Model::MyVorletModel> site,
                                   SiteSheetServices services)
{
    const std::optional<Publish::StasheryPinStatus> status = co_await services.checkStasheryPinStatus(site);
    // No answer leaves the earlier status in place and sends no signal. The site is tested again
    // because it may have been deleted during the wait.
    if (!status || !site)
        co_return;
    if (sheet) {
        sheet->stasheryPinStatus = status;
        // An answer without an identifier keeps the one already known, which may come from the
        // record.
        if (status->last_known_cid)
            sheet->stasheryPinCID = status->last_known_cid;
        Q_EMIT sheet->pinStatusChanged();
    }
    // The new identifier is kept in the site even when the sheet has gone or is cancelled.
    if (status->last_known_cid && site->record().stasheryPinCID != status->last_known_cid) {
        // Reached only when the identifier differs from the stored one, so repeated checks with
        // the same answer do not save the site again.
        site->update([&status](Model::MyVorletRecord &record) { record.stasheryPinCID = status->last_known_cid; });
        (void)services.saveSite(*site);
    }
}

void MyVorletEditViewModel::refreshStasheryPinStatus()
{
    // Dropping the returned task does not cancel it: a QCoro coroutine starts at once and runs on
    // by itself.
    if (m_site)
        checkStashery(this, m_site, m_services);
}

static QCoro::Task<> checkFilebase(QPointer<MyVorletEditViewModel> sheet, SiteSheetServices services,
                                   QString requestId, QString pinName, QString token)
{
    const Publish::FilebasePinStatus result = co_await services.checkFilebasePinStatus(requestId, pinName, token);
    if (!sheet)
        co_return;
    // The reported status is used only when an identifier came with it. Otherwise the status
    // becomes "Unknown", which filebaseStatusSymbol() shows as a question mark.
    if (result.cid) {
        sheet->filebasePinStatus = result.status;
        sheet->filebasePinCID = result.cid;
    } else {
        sheet->filebasePinStatus = u"Unknown"_s;
        if (result.message)
            sheet->filebasePinStatusMessage = result.message;
    }
    Q_EMIT sheet->pinStatusChanged();
}

void MyVorletEditViewModel::refreshFilebasePinStatus()
{
    if (!m_site)
        return;
    // The check uses the saved record and not the working copy, so a token just typed into the
    // sheet has no effect before OK.
    const Model::MyVorletRecord &record = m_site->record();
    if (!record.filebaseEnabled.value_or(false))
        return;
    // The request needs all three values; if one is missing, nothing is sent.
    if (!record.filebasePinName || !record.filebaseAPIToken || !record.filebaseRequestID)
        return;
    checkFilebase(this, m_services, *record.filebaseRequestID, *record.filebasePinName, *record.filebaseAPIToken);
}

// Compares the pinned identifier with the last published one. With A pinned and B published the
// title is "Pinning"; once both are B it is "Pinned". The missing identifier is handled first,
// since two unset values would compare as equal.
QString MyVorletEditViewModel::stasheryStatusTitle() const
{
    if (!stasheryPinCID)
        return u"Error"_s;
    return m_site && m_site->record().lastPublishedCID == stasheryPinCID ? u"Pinned"_s : u"Pinning"_s;
}

QString MyVorletEditViewModel::stasheryStatusSymbol() const
{
    // Works from the untranslated title, so the translation has to stay in the view.
    const QString title = stasheryStatusTitle();
    if (title == u"Error"_s)
        return u"exclamationmark.triangle.fill"_s;
    return title == u"Pinned"_s ? u"checkmark.circle.fill"_s : u"ellipsis"_s;
}

// Lowers everything, then raises a letter at the start or after white space: "PINNING now" becomes
// "Pinning Now", while "on-hold" becomes "On-hold".
QString MyVorletEditViewModel::capitalised(const QString &status)
{
    QString text = status.toLower();
    bool start = true;
    for (QChar &c : text) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return text;
}

QString MyVorletEditViewModel::filebaseStatusSymbol(const QString &status)
{
    if (status == u"pinned"_s)
        return u"checkmark.circle.fill"_s;
    if (status == u"pinning"_s)
        return u"ellipsis.circle.fill"_s;
    if (status == u"queued"_s)
        return u"hourglass.bottomhalf.filled"_s;
    return u"questionmark.circle"_s;
}

// Opens the site's own browser address; the pinned identifier plays no part in it.
std::optional<QUrl> MyVorletEditViewModel::stasheryPreview() const
{
    const std::optional<QUrl> url = m_site ? m_site->browserURL() : std::nullopt;
    if (!url) {
        Publish::printDebugLine(u"Stashery: Preview URL is not available"_s);
        return std::nullopt;
    }
    Publish::printDebugLine(u"Stashery: Open preview URL "_s + url->toString());
    return url;
}

std::optional<QUrl> MyVorletEditViewModel::filebasePreview() const
{
    if (filebasePinCID) {
        // Strict mode makes an address with illegal characters invalid where the default mode
        // would try to repair it, so a malformed identifier ends in the "not available" branch.
        const QUrl url(filebaseGateway + u"/ipfs/"_s + *filebasePinCID, QUrl::StrictMode);
        if (url.isValid()) {
            Publish::printDebugLine(u"Filebase: Open preview URL "_s + url.toString());
            return url;
        }
    }
    Publish::printDebugLine(u"Filebase: Preview URL is not available"_s);
    return std::nullopt;
}

} // namespace Vorlet::Views
