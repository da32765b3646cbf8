/*
 * Shows the selected folder's published copy from the local IPFS gateway, or a status page when
 * there is nothing to preview. chooseState() is the centre: changes in the store or the node lead
 * there, and it picks one State and sets up both pages from it. Loading and browsing arrive as
 * notifications in notified(), and each finished load reports the history back to the store for
 * the toolbar. The gateway's port is shared with the web view's policy and is 0 while the node is
 * offline. For addresses ending in a slash a separate request finds out whether the gateway shows
 * its own listing, whose header is then removed.
 */
#include "pfdashboardview.h"

#include <folders/dashboardnotifications.h>
#include <folders/tr.h>
#include <folders/vorletpublishedservicestore.h>
#include <ipfs/ipfsstate.h>
#include <model/notificationcenter.h>
#include <views/safewebview.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/usertext.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWebEngineHistory>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;
namespace Notification = DashboardNotification;

// Shown before any folder's preview: a page of our own, not a file.
static const char noSelectionPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"light dark\">"
    "<style>html,body{height:100%;margin:0}body{display:flex;align-items:center;justify-content:center;"
    "font:15px system-ui,sans-serif;color:#8e8e93;background:transparent}</style></head>"
    "<body><p>No Published Folder Selected</p></body></html>";

static bool isGateway(const QUrl &url, int port)
{
    const QString host = url.host();
    return (url.scheme() == u"http"_s) && (host == u"127.0.0.1"_s || host == u"localhost"_s) && port > 0
        && url.port(0) == port;
}

// The port lives in a shared atomic because the web view's policy holds it too, and the web view
// is deleted after this view's own members are gone.
PFDashboardView::PFDashboardView(VorletPublishedServiceStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_gatewayPort(std::make_shared<std::atomic<int>>(0))
{
    setObjectName(u"PFDashboardView"_s);
    setMinimumSize(400, 400);
    m_stack = new QStackedLayout(this);

    m_statusPage = new QWidget(this);
    auto *status = new QVBoxLayout(m_statusPage);
    status->addStretch();
    m_message = new QLabel(m_statusPage);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setObjectName(u"message"_s);
    m_message->setWordWrap(true);
    m_path = new QLabel(m_statusPage);
    m_path->setAlignment(Qt::AlignCenter);
    m_path->setTextFormat(Qt::PlainText);
    m_path->setWordWrap(true);
    m_path->setObjectName(u"path"_s);
    m_detail = new QLabel(m_statusPage);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setObjectName(u"detail"_s);
    QPalette secondary = m_detail->palette();
    secondary.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    m_detail->setPalette(secondary);
    m_publish = new QPushButton(Tr::tr("Publish Folder"), m_statusPage);
    m_publish->setObjectName(u"publishFolder"_s);
    m_startNode = new QPushButton(Tr::tr("Start IPFS Node"), m_statusPage);
    m_startNode->setObjectName(u"startNode"_s);
    for (QWidget *widget : {static_cast<QWidget *>(m_message), static_cast<QWidget *>(m_path),
                            static_cast<QWidget *>(m_detail)})
        status->addWidget(widget);
    status->addWidget(m_publish, 0, Qt::AlignHCenter);
    status->addWidget(m_startNode, 0, Qt::AlignHCenter);
    status->addStretch();
    m_stack->addWidget(m_statusPage);

    Views::WebViewPolicy policy;
    const QString version = QCoreApplication::applicationVersion();
    policy.userAgent = u"Vorlet/"_s + (version.isEmpty() ? u"0.1"_s : version);
    // Captures the shared port, not `this`, and reads it at each call, so a gateway that comes up
    // on another port is followed without a new policy.
    policy.staysInView = [port = m_gatewayPort](const QUrl &url) { return isGateway(url, port->load()); };
    policy.mailtoLeaves = true;
    m_web = new Views::SafeWebView(std::move(policy), this);
    m_web->setContextMenuPolicy(Qt::NoContextMenu);
    m_web->page()->setBackgroundColor(Qt::white); // as a browser shows a page that sets none
    // Until the first preview is loaded, the web view holds this built-in page.
    m_web->setHtml(QString::fromUtf8(noSelectionPage), QUrl(u"about:blank"_s));
    m_stack->addWidget(m_web);

    // The selection is read at the click, so the button publishes the folder selected then.
    connect(m_publish, &QPushButton::clicked, this, [this] {
        if (const std::optional<VorletPublishedFolder> folder = m_store.selectedFolder())
            QCoro::connect(m_store.publishFolder(*folder), this, [] {});
    });
    connect(m_startNode, &QPushButton::clicked, this, &PFDashboardView::startNode);
    connect(&store.nodeState(), &Ipfs::IPFSState::onlineChanged, this, &PFDashboardView::chooseState);
    connect(m_web, &QWebEngineView::loadFinished, this, &PFDashboardView::navigationFinished);
    // Runs on each change of address, apart from loadFinished, so the request for the index page
    // and the page's own load overlap and may end in either order.
    connect(m_web, &QWebEngineView::urlChanged, this, &PFDashboardView::checkDirectoryListing);
    for (const auto signal : {&VorletPublishedServiceStore::publishedFoldersChanged,
                              &VorletPublishedServiceStore::selectedFolderIDChanged,
                              &VorletPublishedServiceStore::publishingFoldersChanged})
        connect(&store, signal, this, &PFDashboardView::chooseState);
    connect(&store.timer(), &QTimer::timeout, &store, &VorletPublishedServiceStore::updateWindowTitles);
    // Connected with this view as context: no notification reaches it once it is gone.
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this, &PFDashboardView::notified);
    updateGateway();
    chooseState();
}

PFDashboardView::~PFDashboardView()
{
    // The web view is deleted after this view's own part is gone, and its page's teardown still
    // reports a URL change: nothing of it may reach this view from here on.
    disconnect(m_web, nullptr, this, nullptr);
    // Gives back the timer subscription of a view that is destroyed while shown.
    if (m_watching)
        m_store.unsubscribeTimer();
}

void PFDashboardView::updateGateway()
{
    // With 0 stored, isGateway() turns down every address, so the policy stops counting pages as
    // the gateway's once the node is offline.
    m_gatewayPort->store(m_store.isOnline() ? int(m_store.gatewayPort()) : 0);
}

void PFDashboardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loading waits for the event loop, so the view is shown first.
    QTimer::singleShot(0, &m_store, &VorletPublishedServiceStore::loadPreview);
    // m_watching pairs the calls: a second show without a hide between them does not subscribe
    // twice, and hideEvent() gives back just what was taken.
    if (!std::exchange(m_watching, true))
        m_store.subscribeTimer();
}

void PFDashboardView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (std::exchange(m_watching, false))
        m_store.unsubscribeTimer();
}

// The order of the tests is the order of importance. A missing folder is reported even while it is
// being published, and one that was never published offers its button even with the node off. Only
// a published folder that is in place and not being published can reach NodeOff or Preview.
void PFDashboardView::chooseState()
{
    updateGateway();
    const std::optional<VorletPublishedFolder> folder = m_store.selectedFolder();
    const QString path = folder ? folder->url.toLocalFile() : QString();
    State state = State::Preview;
    if (!folder)
        state = State::NoSelection;
    else if (!QFileInfo(path).isDir()) // moved away, or a file in its place
        state = State::Missing;
    else if (m_store.isPublishing(folder->id))
        state = State::Publishing;
    else if (!folder->published)
        state = State::NeverPublished;
    else if (!m_store.isOnline())
        state = State::NodeOff;
    // The former state is kept for the last step, which has to tell a return to the preview from a
    // call that changes nothing.
    const State before = m_state;
    m_state = state;
    const Ipfs::IPFSState &node = m_store.nodeState();
    // Tells a node the user switched off from one that is down for another reason; only the former
    // gets a start button before a start is under way.
    const bool switchedOff = state == State::NodeOff && node.isSwitchedOffByUser();
    m_message->setVisible(state == State::NoSelection || state == State::NodeOff);
    if (state == State::NodeOff)
        m_message->setText(switchedOff ? Tr::tr("The IPFS node is switched off") : Tr::tr("The IPFS node is not running"));
    else if (m_store.publishedFolders().isEmpty())
        m_message->setText(Tr::tr("No Published Folders\n\nAdd a folder with Add Folder (+) in the toolbar: it is "
                                  "published under a name of its own. After you change it, publish it again."));
    else
        m_message->setText(Tr::tr("No Published Folder Selected"));
    m_path->setVisible(state != State::NoSelection);
    Views::UserText::show(m_path, path);
    m_detail->setVisible(state == State::Missing || state == State::Publishing || state == State::NodeOff);
    if (state == State::NodeOff) {
        // The lines go from general to specific: a start in progress comes first, then the error
        // of the last start, then the node's own reason. That reason is left out when the user
        // switched the node off, as the message above says so already.
        QString detail = Tr::tr("The published folder shows here once the node is online.");
        if (m_starting)
            detail = Tr::tr("Starting the IPFS node...");
        else if (!m_startError.isEmpty())
            detail = m_startError;
        else if (!switchedOff && !node.reasonIPFSNotRunning().isEmpty())
            detail = node.reasonIPFSNotRunning();
        m_detail->setText(detail);
    } else {
        m_detail->setText(state == State::Missing ? Tr::tr("Folder is missing") : Tr::tr("Publishing..."));
    }
    m_detail->setWordWrap(true);
    m_publish->setVisible(state == State::NeverPublished);
    // The second condition keeps the button in place, though disabled, during a start, when the
    // node may no longer count as switched off.
    m_startNode->setVisible(switchedOff || (state == State::NodeOff && m_starting));
    m_startNode->setEnabled(!m_starting);
    m_stack->setCurrentWidget(state == State::Preview ? static_cast<QWidget *>(m_web) : m_statusPage);
    // Back from publishing, or the node back online: the folder's current version is shown.
    if (state == State::Preview && (before == State::Publishing || before == State::NodeOff))
        QTimer::singleShot(0, &m_store, &VorletPublishedServiceStore::loadPreview);
}

// As the status panel's switch does; the pane follows the node's state from there.
void PFDashboardView::startNode()
{
    // One start at a time: the state may be chosen anew while the node comes up, and a second
    // request must not overlap the first.
    if (m_starting)
        return;
    m_starting = true;
    m_startError.clear();
    // Called before the start to show the progress line and disable the button, and again in the
    // continuation to show the outcome.
    chooseState();
    // With this view as context, the continuation is not run if the view is gone before the node
    // has answered.
    QCoro::connect(m_store.nodeState().switchOn(), this, [this](const Result<> &started) {
        m_starting = false;
        // A failure stays in m_startError and is shown while the state is NodeOff, until the next
        // start clears it.
        m_startError = started ? QString() : started.error().message;
        chooseState();
    });
}

// The centre sends its notifications here whatever they concern; names not listed below are
// ignored.
void PFDashboardView::notified(const QString &name, const QVariant &object)
{
    if (name == Notification::loadPreviewURL) {
        // The port is refreshed before the load, so that the policy already knows the gateway's
        // present port when the new address is checked.
        updateGateway();
        loadUrl(object.toUrl());
    } else if (name == Notification::reloadWebView) {
        m_web->reload();
    } else if (name == Notification::webViewGoBackward) {
        m_web->back();
    } else if (name == Notification::webViewGoForward) {
        m_web->forward();
    } else if (name == Notification::webViewGoHome) {
        m_store.loadPreview();
        // Tells the toolbar to refresh right after asking for the folder's first page.
        Model::NotificationCenter::instance().post(Notification::refreshToolbar);
    } else if (name == Notification::processDirectoryURL) {
        // The answer may come before the listing has loaded: then the header goes once it has.
        m_headerlessListing = object.toMap().value(u"url"_s).toUrl();
        dropPageHeader();
    }
}

void PFDashboardView::loadUrl(const QUrl &url)
{
    if (!url.isValid() || !m_store.isOnline())
        return; // nothing loads while the node is offline
    QWebEngineHistory *history = m_web->history();
    // backItems() lists the oldest entry first and is allowed the whole history, so first() is the
    // beginning and not the page before: with A, B and C visited and C shown, it is A.
    if (history->canGoBack()) {
        const QList<QWebEngineHistoryItem> back = history->backItems(history->count());
        if (!back.isEmpty())
            history->goToItem(back.first());
    }
    m_web->load(url);
}

// Called from both ends, when the index request is answered and when a load finishes; whichever
// comes second finds the addresses equal and acts. An answer for a page already left does nothing.
// The address is kept afterwards, so a reload of the same listing loses its header again.
void PFDashboardView::dropPageHeader()
{
    if (m_headerlessListing.isEmpty() || m_headerlessListing != m_web->url())
        return;
    // The script tests for the element first, so running it twice or on a page without that header
    // does no harm.
    m_web->page()->runJavaScript(
        u"var h = document.getElementById('page-header'); if (h) h.outerHTML = '';"_s);
}

void PFDashboardView::navigationFinished()
{
    dropPageHeader();
    QWebEngineHistory *history = m_web->history();
    // An address is read only where the history can go that way; otherwise the store gets no value
    // instead of an empty address.
    const std::optional<QUrl> back = history->canGoBack() ? std::optional<QUrl>(history->backItem().url()) : std::nullopt;
    const std::optional<QUrl> forward =
        history->canGoForward() ? std::optional<QUrl>(history->forwardItem().url()) : std::nullopt;
    m_store.updateToolbarState(m_web->url(), history->canGoForward(), forward, history->canGoBack(), back);
}

// A folder of the published copy without its own index page shows the gateway's listing, whose
// page header is taken away.
void PFDashboardView::checkDirectoryListing(const QUrl &url)
{
    const std::optional<VorletPublishedFolder> folder = m_store.selectedFolder();
    // Only addresses of the gateway that end in a slash can be listings. Other pages, and any page
    // while the port is 0, cause no request.
    if (!folder || !url.path().endsWith(u'/') || !isGateway(url, m_gatewayPort->load()))
        return;
    QUrl index = url;
    index.setPath(url.path() + u"index.html"_s);
    QNetworkRequest request(index);
    // A cached answer will do, which spares the gateway when the user goes back and forth between
    // folders.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setTransferTimeout(indexProbeTimeoutMs);
    // HEAD asks for the status alone, without the page's content.
    QNetworkReply *reply = m_network.head(request);
    const QString id = folder->keyName();
    // The address is captured, since the web view may show another page by the time of the answer.
    // With this view as context, the handler does not run once the view is gone.
    connect(reply, &QNetworkReply::finished, this, [reply, url, id] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // 200 means the folder has its own index page, which is left as it is. 0 means no HTTP
        // answer came, as after a timeout, and proves nothing. Any other status, such as 404, is
        // taken as a listing and comes back to notified() through the notification centre.
        if (status != 0 && status != 200)
            Model::NotificationCenter::instance().post(Notification::processDirectoryURL,
                                                       QVariantMap{{u"folder"_s, id}, {u"url"_s, url}});
    });
}

} // namespace Vorlet::Folders
