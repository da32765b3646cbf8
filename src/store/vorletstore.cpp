/*
 * Creates the shared store, joins its parts and holds the setters of its flags and texts. The
 * services and intervals wait in function-local statics until the first call of shared() copies
 * them into the one instance. The constructor wires the parts, follows the rebuild progress and
 * begins the start-up as its last step. The setters made here go through assign(), which stores a
 * value and emits its signal only when the value differs.
 */
#include "vorletstore.h"

#include "storelog.h"

#include <model/ipfsgateway.h>
#include <sitebuild/rebuildprogress.h>

#include <QCoreApplication>

namespace Vorlet::Store {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcVorletStore, "VorletStore")

static std::optional<StoreServices> &sharedServices()
{
    static std::optional<StoreServices> services;
    return services;
}

static VorletStore::JobIntervals &sharedIntervals()
{
    static VorletStore::JobIntervals intervals;
    return intervals;
}

void VorletStore::setSharedServices(StoreServices services)
{
    // The first shared() copies this table; setting it later leaves the existing store's services
    // as they are.
    sharedServices() = std::move(services);
}

void VorletStore::setSharedJobIntervals(JobIntervals intervals)
{
    sharedIntervals() = intervals;
}

VorletStore &VorletStore::shared()
{
    // The initialiser runs once, so later calls return the same store. The application object,
    // when there is one, is its parent and deletes it.
    static VorletStore *instance = [] {
        // The application sets the table before the store's first use; without one nothing is
        // wired and there is nothing to load.
        StoreServices services = sharedServices() ? *sharedServices() : StoreServices{};
        return new VorletStore(std::move(services), sharedIntervals(), QCoreApplication::instance());
    }();
    return *instance;
}

bool VorletStore::isTindrelEdition()
{
    return Model::IPFSGateways::isTindrelEdition();
}

// m_failures and m_sitePublishing each take a reference to the other. Members are built in the
// order the header declares them, so m_failures gets a reference to an object not built yet and
// may only keep it during its own construction.
VorletStore::VorletStore(StoreServices services, JobIntervals intervals, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_intervals(intervals)
    , m_indicatorTimer(this)
    , m_lists(*this)
    , m_alerts(*this)
    , m_failures(*this, m_sitePublishing)
    , m_sitePublishing(*this, m_failures)
    , m_startUp(*this, m_alerts)
    , m_navigationTitle(isTindrelEdition() ? u"Tindrel"_s : u"Vorlet"_s)
{
    // The rebuild of a site keeps its progress where the site build can reach it; the store
    // shows it as its own two fields.
    Render::RebuildProgress &rebuild = Render::RebuildProgress::shared();
    // The store is the context object, so the connection ends with it. The count is set before the
    // flag, so a slot on isRebuildingChanged reads the new count.
    connect(&rebuild, &Render::RebuildProgress::changed, this, [this, &rebuild] {
        setRebuildTasks(rebuild.rebuildTasks());
        setIsRebuilding(rebuild.isRebuilding());
    });
    // Kept last: the start-up coroutine runs at once up to its first wait, so load() is entered
    // from inside this call, when all members must be built.
    m_startUp.begin();
}

VorletStore::~VorletStore() = default;

void VorletStore::showAlert(const QString &title, const QString &message, AlertStyle style)
{
    // The flag goes last, so a slot that opens the alert finds the new style and texts. With an
    // alert already showing, only the style and texts that changed emit signals.
    setAlertStyle(style);
    setAlertTitle(title);
    setAlertMessage(message);
    setIsShowingAlert(true);
}

// --- flags and texts -----------------------------------------------------------------------

template<typename T, typename Signal>
void VorletStore::assign(T &member, const T &value, Signal changed)
{
    if (member == value)
        return;
    // Stored before the signal, so a slot that calls the getter reads the new value.
    member = value;
    Q_EMIT(this->*changed)();
}

// Each row below becomes one setter. With rebuildTasks at 3, setRebuildTasks(4) stores 4 and emits
// rebuildTasksChanged once; a second setRebuildTasks(4) does nothing.
#define VORLET_STORE_SETTER(Type, setter, member, signal) \
    void VorletStore::setter(Type value) { assign(member, value, &VorletStore::signal); }

// A new field needs its getter, setter declaration and signal in the header besides its row here.
VORLET_STORE_SETTER(const QString &, setNavigationTitle, m_navigationTitle, navigationTitleChanged)
VORLET_STORE_SETTER(const QString &, setNavigationSubtitle, m_navigationSubtitle, navigationSubtitleChanged)
VORLET_STORE_SETTER(bool, setIsCreatingVorlet, m_isCreatingVorlet, isCreatingVorletChanged)
VORLET_STORE_SETTER(bool, setIsEditingVorlet, m_isEditingVorlet, isEditingVorletChanged)
VORLET_STORE_SETTER(bool, setIsConfiguringMint, m_isConfiguringMint, isConfiguringMintChanged)
VORLET_STORE_SETTER(bool, setIsConfiguringAggregation, m_isConfiguringAggregation, isConfiguringAggregationChanged)
VORLET_STORE_SETTER(bool, setIsShowingMyArticleSettings, m_isShowingMyArticleSettings, isShowingMyArticleSettingsChanged)
VORLET_STORE_SETTER(bool, setIsEditingVorletCustomCode, m_isEditingVorletCustomCode, isEditingVorletCustomCodeChanged)
VORLET_STORE_SETTER(bool, setIsShowingVorletIPNS, m_isShowingVorletIPNS, isShowingVorletIPNSChanged)
VORLET_STORE_SETTER(bool, setIsFollowingVorlet, m_isFollowingVorlet, isFollowingVorletChanged)
VORLET_STORE_SETTER(const QString &, setFollowingVorletLink, m_followingVorletLink, followingVorletLinkChanged)
VORLET_STORE_SETTER(bool, setIsShowingVorletInfo, m_isShowingVorletInfo, isShowingVorletInfoChanged)
VORLET_STORE_SETTER(bool, setIsMigrating, m_isMigrating, isMigratingChanged)
VORLET_STORE_SETTER(bool, setIsRebuilding, m_isRebuilding, isRebuildingChanged)
VORLET_STORE_SETTER(int, setRebuildTasks, m_rebuildTasks, rebuildTasksChanged)
VORLET_STORE_SETTER(bool, setIsQuickSharing, m_isQuickSharing, isQuickSharingChanged)
VORLET_STORE_SETTER(bool, setIsAggregating, m_isAggregating, isAggregatingChanged)
VORLET_STORE_SETTER(const QString &, setCurrentTaskMessage, m_currentTaskMessage, currentTaskMessageChanged)
VORLET_STORE_SETTER(TaskProgressIndicatorType, setCurrentTaskProgressIndicator, m_currentTaskProgressIndicator,
                    currentTaskProgressIndicatorChanged)
VORLET_STORE_SETTER(bool, setIsShowingWalletConnectV1QRCode, m_isShowingWalletConnectV1QRCode,
                    isShowingWalletConnectV1QRCodeChanged)
VORLET_STORE_SETTER(const QString &, setWalletAddress, m_walletAddress, walletAddressChanged)
VORLET_STORE_SETTER(bool, setWalletConnectV2Ready, m_walletConnectV2Ready, walletConnectV2ReadyChanged)
VORLET_STORE_SETTER(bool, setIsShowingWalletConnectV2QRCode, m_isShowingWalletConnectV2QRCode,
                    isShowingWalletConnectV2QRCodeChanged)
VORLET_STORE_SETTER(bool, setIsShowingVorletPicker, m_isShowingVorletPicker, isShowingVorletPickerChanged)
VORLET_STORE_SETTER(bool, setIsShowingAlert, m_isShowingAlert, isShowingAlertChanged)
VORLET_STORE_SETTER(const QString &, setAlertTitle, m_alertTitle, alertTitleChanged)
VORLET_STORE_SETTER(const QString &, setAlertMessage, m_alertMessage, alertMessageChanged)
VORLET_STORE_SETTER(AlertStyle, setAlertStyle, m_alertStyle, alertStyleChanged)

#undef VORLET_STORE_SETTER

} // namespace Vorlet::Store
