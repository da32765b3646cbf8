#pragma once

// A site with one post and the post's writer window, opened through a registry of its own as
// "Edit Post" opens it. Sends use the bundled node's identifiers.

#include <writer/writerfixture.h>

#include <rendermedia/nodecids.h>
#include <writer/draftmodel.h>
#include <writer/writerstore.h>
#include <writer/writerview.h>
#include <writer/writerwindow.h>

#include <QApplication>
#include <QTest>

class WriterWindowFixture final
{
public:
    explicit WriterWindowFixture(NodeCids *node = nullptr, const QString &content = QStringLiteral("First line\n"))
    {
        article = site.addArticle(QStringLiteral("Ridge Walk"), 3, content);
        Vorlet::Writer::WriterWindow::installFactory(registry, [this, node] {
            Vorlet::Writer::WriterWindowServices services;
            services.sendHooks = Vorlet::Writer::DraftSendHooks::defaults();
            services.sendHooks.build = site.hooks(node ? node->provider() : Vorlet::Render::CidProvider());
            services.sendHooks.publish = [](Vorlet::Model::MyVorletModel &, Vorlet::Model::MyArticleModel &) {};
            services.sendHooks.select = [](Vorlet::Model::MyVorletModel &, Vorlet::Model::MyArticleModel &) {};
            services.showAlert = [this](const QString &title, const QString &message) {
                alerts.append(title + QStringLiteral(" | ") + message);
            };
            return services;
        });
    }
    ~WriterWindowFixture()
    {
        // Windows go before the site their drafts belong to.
        for (const QUuid &id : opened)
            registry.closeWriter(id);
    }

    // Opens the post's writer and waits until it shows.
    Vorlet::Writer::WriterWindow *open()
    {
        if (!registry.editArticle(*article))
            return nullptr;
        draft = qobject_cast<Vorlet::Writer::DraftModel *>(article->draft());
        opened.append(draft->id());
        auto *window = dynamic_cast<Vorlet::Writer::WriterWindow *>(registry.window(draft->id()));
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }
    Vorlet::Writer::WriterWindow *window() const
    {
        return draft ? dynamic_cast<Vorlet::Writer::WriterWindow *>(registry.window(draft->id())) : nullptr;
    }

    SiteFixture site;
    SourceFiles sources;
    Vorlet::Writer::WriterStore registry;
    Vorlet::Model::MyArticleModel *article = nullptr;
    Vorlet::Writer::DraftModel *draft = nullptr;
    QStringList alerts;
    QList<QUuid> opened;
};
