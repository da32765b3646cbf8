/*
 * Carries messages from page scripts to the application. installScripts gives a page a web channel
 * and a script in the same isolated world; a message posted over it reaches that page's
 * ScriptBridgeEndpoint, which adds the page's URL and calls receive. There the context-menu fields
 * are stored, a clicked link goes to the link model, and a to-do tick is queued for the article
 * the URL belongs to. The shared toggler is copied once, when shared() first runs, so it has to be
 * set before that.
 */
#include "downloadsscriptmessagehandler.h"

#include "articlewebviewmodel.h"

#include <model/myarticlemodel.h>
#include <model/urlutils.h>
#include <store/vorletstore.h>

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static Q_LOGGING_CATEGORY(lcBridge, "VorletDownloadsScriptMessageHandler")

// The object the page's scripts post to, one per page, so a message knows its page.
class ScriptBridgeEndpoint final : public QObject
{
    Q_OBJECT
public:
    ScriptBridgeEndpoint(DownloadsScriptMessageHandler &handler, QWebEnginePage *page)
        : QObject(page)
        , m_handler(handler)
        , m_page(page)
    {
    }

public Q_SLOTS:
    void postMessage(const QString &name, const QVariant &body)
    {
        if (m_page)
            m_handler.receive(name, body, m_page->url());
    }

private:
    DownloadsScriptMessageHandler &m_handler;
    QPointer<QWebEnginePage> m_page;
};

static QString resourceText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

DownloadsScriptMessageHandler::DownloadsScriptMessageHandler(ArticleWebViewModel &links, QString libraryRoot,
                                                             QObject *parent)
    : QObject(parent)
    , m_links(links)
    , m_libraryRoot(std::move(libraryRoot))
{
}

static DownloadsScriptMessageHandler::ToDoToggler &sharedToggler()
{
    static DownloadsScriptMessageHandler::ToDoToggler toggler;
    return toggler;
}

void DownloadsScriptMessageHandler::setSharedToDoToggler(ToDoToggler toggler)
{
    sharedToggler() = std::move(toggler);
}

DownloadsScriptMessageHandler &DownloadsScriptMessageHandler::shared()
{
    // The static holds a bare pointer and the handler has no parent, so its destructor does not
    // run while statics are torn down at exit.
    static DownloadsScriptMessageHandler *handler = [] {
        auto *made = new DownloadsScriptMessageHandler(ArticleWebViewModel::shared(), Model::URLUtils::libraryPath());
        made->setToDoToggler(sharedToggler());
        return made;
    }();
    return *handler;
}

void DownloadsScriptMessageHandler::installScripts(QWebEnginePage *page)
{
    // The script's name marks a page as equipped; a second call leaves the first channel and
    // endpoint in place.
    if (!page || !page->scripts().find(scriptName()).isEmpty())
        return;
    auto *channel = new QWebChannel(page);
    channel->registerObject(u"vorletBridge"_s, new ScriptBridgeEndpoint(*this, page));
    // The channel has to be in the world the script runs in. The page's own scripts run in the
    // main world, apart from it.
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    QWebEngineScript script;
    script.setName(scriptName());
    script.setSourceCode(resourceText(u":/qtwebchannel/qwebchannel.js"_s) + u"\n"_s
                         + resourceText(u":/vorlet/scripts/bridge.js"_s));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // The main frame only: a frame's content is another page, and no tick of it counts.
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
}

void DownloadsScriptMessageHandler::receive(const QString &handler, const QVariant &body, const QUrl &pageUrl)
{
    if (body.typeId() != QMetaType::QVariantMap && body.typeId() != QMetaType::QJsonObject)
        return;
    const QVariantMap message = body.toMap();
    qCDebug(lcBridge).noquote() << "WKWebView message:" << handler << message;
    // A missing key or a value of another type reads as empty: an id sent as the number 7 gives an
    // empty string.
    const auto text = [&message](const QString &key) {
        const QVariant value = message.value(key);
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    // All six fields are replaced together, so a message with only "linkClicked" leaves them
    // empty.
    m_nodeName = text(u"nodeName"_s);
    m_nodeId = text(u"id"_s);
    m_hrefNodeName = text(u"hrefNodeName"_s);
    m_hrefNodeId = text(u"hrefId"_s);
    m_href = text(u"href"_s);
    m_src = text(u"src"_s);
    const QString link = text(u"linkClicked"_s);
    if (!link.isEmpty()) {
        // A file link takes both calls, first as an article's file, then as a possible internal
        // link. QUrl only tests the link; the text goes on unchanged.
        if (link.startsWith(u"file:///"_s))
            m_links.handleFileArticleLink(link);
        if (QUrl(link).isValid())
            m_links.processPossibleInternalLink(link);
    }
    const QString item = text(u"todoItem"_s);
    if (!item.isEmpty()) {
        // The article of the page that was clicked, never the one that happens to be selected.
        QPointer<Model::MyArticleModel> article = m_links.ownArticleOfPage(pageUrl, m_libraryRoot, m_gatewayHost);
        if (!article) {
            qCDebug(lcBridge).noquote() << "to-do click on a page that is no own article:" << pageUrl.toString();
        } else {
            // Queued, so the toggle runs after receive has returned. The article may be deleted in
            // between, which is why the guarded pointer is tested again inside.
            QMetaObject::invokeMethod(
                this,
                [this, article, item] {
                    if (!article || !m_toggle)
                        return;
                    qCDebug(lcBridge).noquote() << u"Toggling todo item: "_s + item + u" in "_s + article->title();
                    m_toggle(article, item);
                },
                Qt::QueuedConnection);
        }
    }
    // Sent once the fields are stored, so a directly connected slot reads the new target; a queued
    // toggle has not run yet.
    Q_EMIT messageReceived(handler);
}

} // namespace Vorlet::Views

#include "downloadsscriptmessagehandler.moc"
