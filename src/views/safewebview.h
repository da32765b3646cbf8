#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

class QMenu;
class QWebEngineProfile;

namespace Vorlet::Views {

class LocalFolderScheme;

// What a web view lets its pages do.
struct WebViewPolicy
{
    // The user agent of every request.
    QString userAgent;
    // The one folder local pages come from (through LocalFolderScheme); empty: none.
    QString localFolder;
    // Which other addresses may be shown or loaded inside the view (for example a local
    // gateway); local pages of the folder always may. Called on the web engine's threads too.
    std::function<bool(const QUrl &)> staysInView;
    // Whether a clicked mailto: link goes to the desktop too.
    bool mailtoLeaves = false;
    // A link chosen from the context menu goes here first (the library's link model); true:
    // it was taken and is shown inside the application, so it is not followed.
    std::function<bool(const QUrl &)> takesLink;
    // The same for a clicked web link that would leave for the desktop's browser.
    std::function<bool(const QUrl &)> takesClickedLink;
};

// The page behind SafeWebView: clicked http and https links (and mailto: where allowed) go to
// the desktop's browser through DesktopOpener; anything else is shown only when the policy
// lets it stay, other navigations are refused. Pages cannot open windows of their own.
class SafeWebPage final : public QWebEnginePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SafeWebPage)
public:
    SafeWebPage(QWebEngineProfile *profile, WebViewPolicy policy, QObject *parent = nullptr);

    bool leavesForDesktop(const QUrl &url) const;
    bool staysInView(const QUrl &url) const;
    // A link chosen by the user (clicked or from the context menu): to the desktop, into the
    // view, or nowhere.
    void followLink(const QUrl &url);
    // The context menu's "Open Link": offered to the policy's takesLink first, then followed.
    void openChosenLink(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    WebViewPolicy m_policy;
};

// The one web view set-up of the application: a private, off-the-record profile; no file:
// access and no remote access for local content; unknown schemes refused; the web engine's
// certificate checks left on; no script bridge. Its context menu has no Back, Forward, Reload
// or save entries, and its link and image entries open through the page's rules.
class SafeWebView : public QWebEngineView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SafeWebView)
public:
    explicit SafeWebView(WebViewPolicy policy, QWidget *parent = nullptr);
    ~SafeWebView() override;

    SafeWebPage *safePage() const { return m_page; }
    // The trimmed context menu for the last context-menu request of the page.
    QMenu *makeContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QWebEngineProfile *m_profile = nullptr;
    LocalFolderScheme *m_scheme = nullptr;
    SafeWebPage *m_page = nullptr;
};

} // namespace Vorlet::Views
