#include "safewebview.h"

#include <views/widgets/desktopopener.h>
#include "localfolderscheme.h"
#include <views/widgets/tr.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace Vorlet::Views {

using namespace Qt::StringLiterals;

// Whether the policy lets an address be shown or loaded in the view.
static bool allows(const WebViewPolicy &policy, const QUrl &url)
{
    if (LocalFolderScheme::isLocal(url))
        return !policy.localFolder.isEmpty();
    return url.scheme() == u"about"_s || (policy.staysInView && policy.staysInView(url));
}

namespace {

// Stands in for a window a page asked for (a link with a target): its first address goes
// where a clicked link would, and the page goes away.
class LinkCatcherPage final : public QWebEnginePage
{
public:
    LinkCatcherPage(QWebEngineProfile *profile, SafeWebPage *origin)
        : QWebEnginePage(profile, origin)
        , m_origin(origin)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (m_origin)
            m_origin->followLink(url);
        deleteLater();
        return false;
    }

private:
    SafeWebPage *m_origin;
};

// Every request a page makes for its parts (style sheets, pictures, scripts, frames, fetches)
// goes only where the view may show pages; so local pages reach no remote address and no file.
class RequestFilter final : public QWebEngineUrlRequestInterceptor
{
public:
    RequestFilter(WebViewPolicy policy, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_policy(std::move(policy))
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return; // the page's navigation rules decide
        if (!allows(m_policy, info.requestUrl()))
            info.block(true);
    }

private:
    const WebViewPolicy m_policy; // a copy: this runs on the web engine's own thread
};

} // namespace

SafeWebPage::SafeWebPage(QWebEngineProfile *profile, WebViewPolicy policy, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_policy(std::move(policy))
{
}

bool SafeWebPage::leavesForDesktop(const QUrl &url) const
{
    const QString scheme = url.scheme();
    return scheme == u"http"_s || scheme == u"https"_s || (m_policy.mailtoLeaves && scheme == u"mailto"_s);
}

bool SafeWebPage::staysInView(const QUrl &url) const
{
    return allows(m_policy, url);
}

void SafeWebPage::followLink(const QUrl &url)
{
    if (staysInView(url))
        setUrl(url);
    else if (leavesForDesktop(url))
        DesktopOpener::open(url);
}

void SafeWebPage::openChosenLink(const QUrl &url)
{
    if (m_policy.takesLink && m_policy.takesLink(url))
        return;
    followLink(url);
}

bool SafeWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (type == NavigationTypeLinkClicked && leavesForDesktop(url)) {
        // A clicked web link stays only between pages the view may show of one origin (the
        // pages of a gateway linking each other); everything else goes to the browser.
        const QUrl current = this->url();
        const bool sameOrigin = current.scheme() == url.scheme() && current.host() == url.host()
            && current.port() == url.port();
        if (!(isMainFrame && sameOrigin && staysInView(url))) {
            if (!(m_policy.takesClickedLink && m_policy.takesClickedLink(url)))
                DesktopOpener::open(url);
            return false;
        }
    }
    return staysInView(url);
}

QWebEnginePage *SafeWebPage::createWindow(WebWindowType)
{
    return new LinkCatcherPage(profile(), this);
}

SafeWebView::SafeWebView(WebViewPolicy policy, QWidget *parent)
    : QWebEngineView(parent)
    , m_profile(new QWebEngineProfile(this)) // off the record: nothing kept on disk
{
    m_profile->setHttpUserAgent(policy.userAgent);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings *settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    if (!policy.localFolder.isEmpty()) {
        m_scheme = new LocalFolderScheme(policy.localFolder, this);
        m_profile->installUrlSchemeHandler(LocalFolderScheme::scheme, m_scheme);
    }
    m_profile->setUrlRequestInterceptor(new RequestFilter(policy, m_profile));
    m_page = new SafeWebPage(m_profile, std::move(policy), this);
    setPage(m_page);
}

SafeWebView::~SafeWebView()
{
    // The page must go before its profile.
    delete m_page;
    m_page = nullptr;
}

QMenu *SafeWebView::makeContextMenu()
{
    QMenu *menu = createStandardContextMenu();
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    static const QList<QWebEnginePage::WebAction> hidden{
        QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload, QWebEnginePage::ViewSource,
        QWebEnginePage::SavePage, QWebEnginePage::InspectElement, QWebEnginePage::OpenLinkInThisWindow,
        QWebEnginePage::OpenLinkInNewWindow, QWebEnginePage::OpenLinkInNewTab,
        QWebEnginePage::OpenLinkInNewBackgroundTab, QWebEnginePage::DownloadLinkToDisk,
        QWebEnginePage::DownloadImageToDisk, QWebEnginePage::DownloadMediaToDisk};
    for (const QWebEnginePage::WebAction action : hidden)
        menu->removeAction(pageAction(action));
    QAction *first = menu->actions().value(0);
    if (request && request->linkUrl().isValid()) {
        const QUrl link = request->linkUrl();
        QAction *open = new QAction(Tr::tr("Open Link"), menu);
        connect(open, &QAction::triggered, m_page, [this, link] { m_page->openChosenLink(link); });
        menu->insertAction(first, open);
    }
    if (request && request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage
        && request->mediaUrl().isValid()) {
        const QUrl image = request->mediaUrl();
        QAction *open = new QAction(Tr::tr("Open Image"), menu);
        connect(open, &QAction::triggered, m_page, [this, image] { m_page->followLink(image); });
        menu->insertAction(first, open);
    }
    // No two separators in a row, none at either end.
    QAction *previous = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator() && (!previous || previous->isSeparator()))
            menu->removeAction(action);
        else
            previous = action;
    }
    if (previous && previous->isSeparator())
        menu->removeAction(previous);
    return menu;
}

void SafeWebView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu->isEmpty())
        delete menu;
    else
        menu->popup(event->globalPos());
}

} // namespace Vorlet::Views
