/*
 * Replaces the web engine's context menu with one whose link, image and download entries run this
 * class's own actions. A right click is reduced to a Target, the engine's standard menu is rebuilt
 * around it, and a chosen entry calls openLink, downloadFile or openImage with a copy of that
 * Target. These pass addresses through routed, where an empty result means that nothing happens.
 * Downloads go back to the engine, whose profile reports them to the shared downloads model that
 * the constructor set to watch it.
 */
#include "vorletdownloadswebview.h"

#include "media/tr.h"
#include "vorletdownloadsviewmodel.h"

#include <views/articlewebviewmodel.h>
#include <views/widgets/desktopopener.h>
#include <views/downloadsscriptmessagehandler.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

// A clicked link into the library shows in the main window, as "Open Link" would, and goes
// to no browser then.
static Views::WebViewPolicy withLinkModel(Views::WebViewPolicy policy)
{
    // A handler the caller has already put in the policy stays; the library's one fills the gap.
    if (!policy.takesClickedLink) {
        policy.takesClickedLink = [](const QUrl &link) {
            return Views::ArticleWebViewModel::shared().takeInternalLink(link.toString());
        };
    }
    return policy;
}

VorletDownloadsWebView::VorletDownloadsWebView(Views::WebViewPolicy policy, std::function<QString()> gateway,
                                               QWidget *parent)
    : Views::SafeWebView(withLinkModel(std::move(policy)), parent)
    , m_gateway(std::move(gateway))
{
    // Both calls need the page, which exists once the base class is constructed. The profile is
    // watched from here on, so its downloads reach the list however they were started.
    VorletDownloadsViewModel::shared().watch(page()->profile());
    Views::DownloadsScriptMessageHandler::shared().installScripts(page());
}

const QSet<QString> &VorletDownloadsWebView::downloadableFileExtensions()
{
    static const QSet<QString> extensions{
        u"3g2"_s, u"3gp"_s, u"7z"_s, u"ai"_s, u"aif"_s, u"apk"_s, u"arj"_s, u"avi"_s, u"bak"_s, u"bat"_s,
        u"bin"_s, u"bmp"_s, u"c"_s, u"cab"_s, u"cda"_s, u"cer"_s, u"cfg"_s, u"class"_s, u"com"_s, u"cpl"_s,
        u"cpp"_s, u"cs"_s, u"css"_s, u"csv"_s, u"cur"_s, u"dat"_s, u"db"_s, u"dbf"_s, u"deb"_s, u"dll"_s,
        u"dmg"_s, u"dmp"_s, u"doc"_s, u"docx"_s, u"drv"_s, u"eml"_s, u"emlx"_s, u"exe"_s, u"flv"_s, u"fnt"_s,
        u"fon"_s, u"gadget"_s, u"gif"_s, u"h"_s, u"h264"_s, u"icns"_s, u"ico"_s, u"ini"_s, u"iso"_s, u"jar"_s,
        u"java"_s, u"jpeg"_s, u"jpg"_s, u"json"_s, u"js"_s, u"jsp"_s, u"key"_s, u"lnk"_s, u"log"_s, u"m4v"_s,
        u"mdb"_s, u"mid"_s, u"midi"_s, u"mkv"_s, u"mov"_s, u"mp3"_s, u"mp4"_s, u"mpa"_s, u"mpeg"_s, u"mpg"_s,
        u"msg"_s, u"msi"_s, u"odp"_s, u"ods"_s, u"odt"_s, u"oft"_s, u"ogg"_s, u"ost"_s, u"otf"_s, u"pdf"_s,
        u"pkg"_s, u"pl"_s, u"png"_s, u"pps"_s, u"ppt"_s, u"pptx"_s, u"ps"_s, u"psd"_s, u"pst"_s, u"py"_s,
        u"rar"_s, u"rm"_s, u"rpm"_s, u"rss"_s, u"rtf"_s, u"sav"_s, u"sh"_s, u"sql"_s, u"svg"_s, u"swf"_s,
        u"sys"_s, u"tar"_s, u"tar.gz"_s, u"tex"_s, u"tif"_s, u"tiff"_s, u"tmp"_s, u"toast"_s, u"ttf"_s, u"txt"_s,
        u"vb"_s, u"vcd"_s, u"vcf"_s, u"vob"_s, u"wav"_s, u"webp"_s, u"wma"_s, u"wmv"_s, u"wpd"_s, u"wpl"_s,
        u"wsf"_s, u"xls"_s, u"xlsm"_s, u"xlsx"_s, u"xml"_s, u"z"_s, u"zip"_s};
    return extensions;
}

static QString pathExtension(const QUrl &url)
{
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool VorletDownloadsWebView::hidesDownloadLinkedFile(const Target &target)
{
    // A link hides the media address even when both are present: for an image inside a link to
    // "page.html" the extension judged is "html", which is not in the set, so the entry is hidden.
    // With neither address the URL is invalid and the entry is hidden too.
    const QUrl url = !target.link.isEmpty() ? target.link : target.media;
    if (!url.isValid() || url.isEmpty())
        return true;
    return !downloadableFileExtensions().contains(pathExtension(url));
}

QUrl VorletDownloadsWebView::routed(const QUrl &url, const QString &gateway)
{
    const QString scheme = url.scheme();
    if (scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s)
        return url;
    if ((scheme == u"ipfs"_s || scheme == u"ipns"_s) && !url.host().isEmpty() && !gateway.isEmpty()) {
        QUrl page(gateway + u'/' + scheme + u'/' + url.host());
        // Path, query and fragment are set one by one rather than joined as text, so an encoded
        // "#" or "?" in the path is encoded again and does not cut the address short.
        page.setPath(page.path() + url.path());
        page.setQuery(url.query());
        page.setFragment(url.fragment());
        return page;
    }
    // Schemes such as file or data end here, as do ipfs and ipns addresses while no gateway
    // address is known.
    return {};
}

void VorletDownloadsWebView::openLink(const Target &target)
{
    if (target.link.isEmpty())
        return;
    // A link into the library shows in the main window; only other links leave. A file: link
    // names at most an article (by the folder or file named with its id), which the link model
    // opens; the file itself is never handed to the desktop.
    if (Views::ArticleWebViewModel::shared().takeInternalLink(target.link.toString()))
        return;
    // The gateway is asked at the moment of use, so a changed address is picked up. An empty
    // std::function would throw when called, hence the test.
    const QUrl destination = routed(target.link, m_gateway ? m_gateway() : QString());
    if (!destination.isEmpty())
        Views::DesktopOpener::open(destination);
}

void VorletDownloadsWebView::downloadFile(const Target &target)
{
    const QUrl source = !target.media.isEmpty() ? target.media : target.link;
    const QUrl address = routed(source, m_gateway ? m_gateway() : QString());
    // The scheme is checked after routing: an ipfs address has become the gateway's http address
    // and passes, while mailto, which routed lets through, is nothing to download.
    if (address.scheme() == u"http"_s || address.scheme() == u"https"_s)
        page()->download(address);
}

void VorletDownloadsWebView::openImage(const Target &target)
{
    // The image's own address goes before the link around it. Unlike openLink, this does not ask
    // the library first.
    const QUrl source = !target.media.isEmpty() ? target.media : target.link;
    const QUrl destination = routed(source, m_gateway ? m_gateway() : QString());
    if (!destination.isEmpty())
        Views::DesktopOpener::open(destination);
}

void VorletDownloadsWebView::rebuildMenu(QMenu *menu, const Target &target)
{
    static const QList<QWebEnginePage::WebAction> browsing{
        QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload, QWebEnginePage::ViewSource,
        QWebEnginePage::SavePage, QWebEnginePage::InspectElement, QWebEnginePage::OpenLinkInNewTab,
        QWebEnginePage::OpenLinkInNewBackgroundTab};
    // removeAction takes the entry out of the menu without deleting it, as it must, because these
    // actions belong to the page and are used again for the next menu.
    for (const QWebEnginePage::WebAction action : browsing)
        menu->removeAction(pageAction(action));
    // Swaps an engine entry for our own at the same position and does nothing when the engine left
    // that entry out. The engine's text is kept if it has one; the given title is the fallback.
    // The new action is a child of the menu and goes away with it.
    const auto replace = [&](QWebEnginePage::WebAction engine, const QString &title, bool hidden, auto act) {
        QAction *original = pageAction(engine);
        if (!menu->actions().contains(original))
            return;
        auto *own = new QAction(original->text().isEmpty() ? title : original->text(), menu);
        own->setVisible(!hidden);
        // The target is captured by value because the entry is chosen after contextMenuEvent has
        // returned and its local Target is gone.
        connect(own, &QAction::triggered, this, [this, act, target] { (this->*act)(target); });
        menu->insertAction(original, own);
        menu->removeAction(original);
    };
    const bool nothingUnder = target.isEmpty();
    // The engine's own menu has no entry to open a link in place: the link gets one, first.
    if (!target.link.isEmpty() && !menu->actions().contains(pageAction(QWebEnginePage::OpenLinkInThisWindow))) {
        auto *open = new QAction(Tr::tr("Open Link"), menu);
        connect(open, &QAction::triggered, this, [this, target] { openLink(target); });
        // value(0) is null for an empty menu, and inserting before null appends. When this block
        // has run, the OpenLinkInThisWindow replacement below finds no engine entry and does
        // nothing, so the link is not offered twice.
        menu->insertAction(menu->actions().value(0), open);
    }
    replace(QWebEnginePage::OpenLinkInThisWindow, Tr::tr("Open Link"), nothingUnder, &VorletDownloadsWebView::openLink);
    replace(QWebEnginePage::OpenLinkInNewWindow, Tr::tr("Open Link in New Window"), nothingUnder,
            &VorletDownloadsWebView::openLink);
    replace(QWebEnginePage::DownloadLinkToDisk, Tr::tr("Download Linked File"), hidesDownloadLinkedFile(target),
            &VorletDownloadsWebView::downloadFile);
    replace(QWebEnginePage::DownloadImageToDisk, Tr::tr("Download Image"), nothingUnder,
            &VorletDownloadsWebView::downloadFile);
    if (!target.media.isEmpty()) {
        auto *open = new QAction(Tr::tr("Open Image"), menu);
        connect(open, &QAction::triggered, this, [this, target] { openImage(target); });
        menu->addAction(open);
    }
    // No separator at either end or after another, once the browsing entries are gone.
    QAction *previous = nullptr;
    // actions() returns a copy, so entries can be removed during the walk. Hidden entries are
    // skipped, which makes the separators around them neighbours. For separator, link, separator,
    // hidden entry, separator, image, the first and third separators go and the second stays.
    for (QAction *action : menu->actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator() && (!previous || previous->isSeparator()))
            menu->removeAction(action);
        else
            previous = action;
    }
    // The loop left no two separators in a row, so at most one can remain at the end.
    if (previous && previous->isSeparator())
        menu->removeAction(previous);
}

void VorletDownloadsWebView::contextMenuEvent(QContextMenuEvent *event)
{
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    Target target;
    // Without a request the Target stays empty, which hides the replaced entries.
    if (request) {
        target.link = request->linkUrl();
        // Video and audio leave media empty, so "Open Image" is added for images alone.
        if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage)
            target.media = request->mediaUrl();
    }
    QMenu *menu = createStandardContextMenu();
    rebuildMenu(menu, target);
    // The caller owns the standard menu, and popup returns before the user has chosen, so the menu
    // has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace Vorlet::Media
