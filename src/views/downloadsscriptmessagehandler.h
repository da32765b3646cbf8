#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QWebEnginePage;

namespace Vorlet::Model {
class MyArticleModel;
}

namespace Vorlet::Views {

class ArticleWebViewModel;

// The application's script bridge: what the user right-clicked last in a page (so a web view
// can build its context menu), the links the user clicks (shown in the main window when they
// point into the library) and the to-do boxes the user ticks on an own article's page (that
// article's text is changed and saved). The page scripts run in an isolated world and report
// only the user's own events; a to-do tick counts only from the main frame of a page under an
// own article's folder, and changes that article. GUI thread only.
class DownloadsScriptMessageHandler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadsScriptMessageHandler)
public:
    // The article, the to-do item's id: flips the item, saves and rebuilds the article.
    using ToDoToggler = std::function<void(Model::MyArticleModel *article, const QString &itemId)>;

    DownloadsScriptMessageHandler(ArticleWebViewModel &links, QString libraryRoot, QObject *parent = nullptr);

    // The application's handler, made at its first use with the toggler set before.
    static DownloadsScriptMessageHandler &shared();
    static void setSharedToDoToggler(ToDoToggler toggler);

    // Equips the page once: the bridge's scripts and its channel in the page's isolated world.
    void installScripts(QWebEnginePage *page);

    void setToDoToggler(ToDoToggler toggler) { m_toggle = std::move(toggler); }
    // The host the local gateway answers on (its pages count as own pages).
    void setGatewayHost(const QString &host) { m_gatewayHost = host; }

    // The last context-menu target.
    QString nodeName() const { return m_nodeName; }
    QString nodeId() const { return m_nodeId; }
    QString hrefNodeName() const { return m_hrefNodeName; }
    QString hrefNodeId() const { return m_hrefNodeId; }
    QString href() const { return m_href; }
    QString src() const { return m_src; }

    // One message from the page at `pageUrl`.
    void receive(const QString &handler, const QVariant &body, const QUrl &pageUrl);

    static QString scriptName() { return QStringLiteral("vorlet-bridge"); }

Q_SIGNALS:
    void messageReceived(const QString &handler);

private:
    ArticleWebViewModel &m_links;
    QString m_libraryRoot;
    QString m_gatewayHost = QStringLiteral("127.0.0.1");
    ToDoToggler m_toggle;
    QString m_nodeName;
    QString m_nodeId;
    QString m_hrefNodeName;
    QString m_hrefNodeId;
    QString m_href;
    QString m_src;
};

} // namespace Vorlet::Views
