#pragma once

#include <QNetworkAccessManager>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <memory>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace Vorlet::Views {
class SafeWebView;
}

namespace Vorlet::Folders {

class VorletPublishedServiceStore;

// The dashboard's middle pane: the selected folder as published, browsed through the local
// gateway at /ipns/<name>; or a word on why there is nothing to show (nothing selected, folder
// missing, being published, never published with a button to publish it, the local node off
// with a button to start it). The web view shows
// only the local gateway: clicked web links open in the browser, nothing else leaves.
class PFDashboardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PFDashboardView)
public:
    explicit PFDashboardView(VorletPublishedServiceStore &store, QWidget *parent = nullptr);
    ~PFDashboardView() override;

    // NodeOff: a published folder while the local node is not online (nothing would load).
    enum class State { NoSelection, Missing, Publishing, NeverPublished, NodeOff, Preview };
    State state() const { return m_state; }
    // Looks again at the selected folder: there, missing, publishing, published.
    void showFolderState() { chooseState(); }
    Views::SafeWebView *webView() const { return m_web; }
    QPushButton *publishButton() const { return m_publish; }
    QPushButton *startNodeButton() const { return m_startNode; }

    // How long the check for a folder's own index page may take: the local gateway answers at
    // once, and a listing should not wait on it; a slower answer leaves the listing as it is.
    // Tests on a loaded machine may give it longer.
    static inline int indexProbeTimeoutMs = 100;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void chooseState();
    void notified(const QString &name, const QVariant &object);
    void loadUrl(const QUrl &url);
    void navigationFinished();
    void checkDirectoryListing(const QUrl &url);
    void dropPageHeader();
    void updateGateway();
    void startNode();

    VorletPublishedServiceStore &m_store;
    QStackedLayout *m_stack = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_path = nullptr;
    QLabel *m_detail = nullptr;
    QPushButton *m_publish = nullptr;
    QPushButton *m_startNode = nullptr;
    bool m_starting = false;
    QString m_startError;
    QWidget *m_statusPage = nullptr;
    Views::SafeWebView *m_web = nullptr;
    State m_state = State::NoSelection;
    QUrl m_headerlessListing; // the listing whose folder has no index page of its own
    bool m_watching = false; // subscribed to the store's timer while shown
    // Read by the web engine's threads when they decide where a page may go.
    std::shared_ptr<std::atomic<int>> m_gatewayPort;
    QNetworkAccessManager m_network;
};

} // namespace Vorlet::Folders
