#pragma once

#include <views/safewebview.h>

#include <QSet>
#include <QUrl>

#include <functional>

class QMenu;

namespace Vorlet::Media {

// A safe web view whose context menu offers no browsing entries and points the link, image
// and download entries at its own actions: links open on the desktop (http, https, mailto) or
// through the local gateway (ipfs, ipns), other schemes nowhere; linked files with a known
// extension and images are downloaded into the downloads list. What the pointer is on comes
// from the web engine's own context-menu data, never from the page's scripts. A link into the
// library, chosen from the menu or clicked, shows in the main window instead (a file: link
// only when it names an article by its id); a file is never opened.
class VorletDownloadsWebView final : public Views::SafeWebView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletDownloadsWebView)

public:
    // What the context menu was opened on.
    struct Target
    {
        QUrl link;
        QUrl media;
        [[nodiscard]] bool isEmpty() const { return link.isEmpty() && media.isEmpty(); }
    };

    // `gateway` gives the local gateway's address ("http://127.0.0.1:<port>").
    explicit VorletDownloadsWebView(Views::WebViewPolicy policy, std::function<QString()> gateway, QWidget *parent = nullptr);

    // Rebuilds a menu the web engine made for `target`.
    void rebuildMenu(QMenu *menu, const Target &target);

    void openLink(const Target &target);
    void downloadFile(const Target &target);
    void openImage(const Target &target);

    // The extensions whose linked files may be downloaded (compared exactly).
    [[nodiscard]] static const QSet<QString> &downloadableFileExtensions();
    // Whether "Download Linked File" is left out for the target (the link decides when there is one).
    [[nodiscard]] static bool hidesDownloadLinkedFile(const Target &target);
    // Where a chosen address goes: itself for http, https and mailto, the gateway's page for
    // ipfs and ipns, nothing (empty) for any other scheme.
    [[nodiscard]] static QUrl routed(const QUrl &url, const QString &gateway);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    std::function<QString()> m_gateway;
};

} // namespace Vorlet::Media
