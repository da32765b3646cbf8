#pragma once

// A library with sites, a store of its own and a composer model over them, for the composer's
// widget tests. Posts are sent for real, with identifiers from the bundled node.

#include "store/librarystoreservices.h"
#include <writer/writerfixture.h>

#include <rendermedia/nodecids.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>
#include <writer/storelink.h>
#include <writer/quickshare/vorletquickshareview.h>
#include <writer/vorletquickshareviewmodel.h>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTest>

class QuickShareFixture final
{
public:
    explicit QuickShareFixture(NodeCids &node, int siteCount = 1)
        : m_node(node)
    {
        for (int i = 1; i < siteCount; ++i) {
            auto record = Vorlet::Model::newMyVorletRecord(QUuid::createUuid(), QStringLiteral("Second Site %1").arg(i), QString(),
                                                           QStringLiteral("k51qzi5uqu5dexample"), SiteFixture::date(1),
                                                           SiteFixture::date(1), std::nullopt, QStringLiteral("Plain"));
            auto other = std::make_unique<Vorlet::Model::MyVorletModel>(record);
            other->setArticles(QList<Vorlet::Model::MyArticleModel *>());
            m_others.push_back(std::move(other));
        }
        QSettings().remove(Vorlet::Store::VorletStore::lastSelectedViewKey); // an earlier run's selection
        // A store over empty folders of its own: it starts with no sites, the tests give them.
        Vorlet::Store::StoreServices services = StoreTest::libraryStoreServices();
        services.myRootPath = [this] { return m_emptyRoot.filePath(QStringLiteral("My")); };
        services.followingRootPath = [this] { return m_emptyRoot.filePath(QStringLiteral("Following")); };
        QDir().mkpath(m_emptyRoot.filePath(QStringLiteral("My")));
        QDir().mkpath(m_emptyRoot.filePath(QStringLiteral("Following")));
        store = std::make_unique<Vorlet::Store::VorletStore>(services,
                                                             Vorlet::Store::VorletStore::JobIntervals{3'600'000, 3'600'000, 3'600'000});
        // Its first load ends before a test gives it sites (the load would replace them).
        if (!QTest::qWaitFor([this] { return store->isLoaded(); }, 20'000))
            qWarning("the store did not load");
        Vorlet::Writer::QuickShareSources sources;
        sources.myVorlets = [this] { return sites(); };
        sources.selection = [] { return Vorlet::Writer::QuickShareSources::Selection{}; };
        model = std::make_unique<Vorlet::Writer::VorletQuickShareViewModel>(sources);
        useNode();
    }
    ~QuickShareFixture()
    {
        model.reset();
        store.reset();
    }

    QList<Vorlet::Model::MyVorletModel *> sites() const
    {
        if (noSites)
            return {};
        QList<Vorlet::Model::MyVorletModel *> all{site.site.get()};
        for (const auto &other : m_others)
            all.append(other.get());
        return all;
    }

    // Sends with the node's identifiers; the site and post are selected in this store.
    void useNode(std::function<Vorlet::Result<>(const Vorlet::Model::MyVorletModel &)> saveSite = {})
    {
        Vorlet::Writer::DraftSendHooks hooks;
        hooks.saveArticle = &Vorlet::Publish::saveMyArticle;
        hooks.saveSite = &Vorlet::Publish::saveMyVorlet;
        hooks.build = site.hooks(m_node.provider());
        hooks.publish = {};
        hooks.select = [this](Vorlet::Model::MyVorletModel &s, Vorlet::Model::MyArticleModel &a) {
            Vorlet::Writer::StoreLink::selectSentArticle(*store, s, a);
        };
        if (saveSite)
            hooks.saveSite = std::move(saveSite);
        model->setSendHooks(hooks);
    }

    // The composer over this fixture's model and store, shown, with the store's flag raised.
    std::unique_ptr<Vorlet::Writer::VorletQuickShareView> showComposer(bool editionExtras = false)
    {
        auto view = std::make_unique<Vorlet::Writer::VorletQuickShareView>(*model, *store, editionExtras);
        store->setIsQuickSharing(true);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qWarning("the composer did not show");
        return view;
    }

    // The warning alert on screen with that message, if any.
    static QMessageBox *alert(const QString &message)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible() && box->text() == message)
                return box;
        }
        return nullptr;
    }

    SiteFixture site;
    SourceFiles files;
    bool noSites = false;
    std::unique_ptr<Vorlet::Store::VorletStore> store;
    std::unique_ptr<Vorlet::Writer::VorletQuickShareViewModel> model;

private:
    QTemporaryDir m_emptyRoot;
    NodeCids &m_node;
    std::vector<std::unique_ptr<Vorlet::Model::MyVorletModel>> m_others;
};
