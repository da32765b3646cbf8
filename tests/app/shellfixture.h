#pragma once

#include <app/appshell.h>
#include <app/composeservices.h>
#include <app/shellservices.h>
#include <app/vorletupdater.h>
#include <following/followingservices.h>
#include <following/followingvorletmodel.h>
#include <following/followingvorletrecord.h>
#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <model/jsoncoder.h>
#include <model/myarticlerecord.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>
#include <platform/jsonsettings.h>
#include <publish/vorletstatusmanager.h>
#include <store/shell/keyboardshortcuthelper.h>
#include <store/vorletstore.h>

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <memory>

namespace ShellTest {

using namespace Qt::StringLiterals;
using namespace Vorlet;

// A home folder of its own for the test program, set before anything reads a path or a
// setting, so tests running side by side never share a library or settings file.
inline QTemporaryDir &privateHome()
{
    static QTemporaryDir home;
    static const bool made = [] {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + u"/.config"_s).toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + u"/.local/share"_s).toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + u"/.cache"_s).toUtf8());
        qputenv("XDG_RUNTIME_DIR", (home.path() + u"/run"_s).toUtf8());
        QDir().mkpath(home.path() + u"/run"_s);
        QFile::setPermissions(home.path() + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ExeOwner);
        installSettingsFormat();
        return true;
    }();
    Q_UNUSED(made);
    return home;
}

// The bundled node program, in a repository of this home (no node is started): the site build
// asks it for the identifiers of the files it writes, a backup for the site's key.
inline void useNodeProgram()
{
    qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
    const Result<Ipfs::IPFSCommandResult> made = Ipfs::IPFSCommand({u"init"_s}).run(std::chrono::seconds(60));
    if (!made || made->status != 0)
        qFatal("cannot make the node's repository");
}

inline QString libraryRoot()
{
    return QDir::homePath() + u"/Documents/Vorlet"_s;
}

// A sample IPNS name as the node makes them (base36, "k51...").
inline QString sampleIPNS(int n = 0)
{
    QString name = u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v"_s;
    name.replace(name.size() - 1, 1, QString::number(n % 10));
    return name;
}

// A picture for post `n`: a sky of its own colours with a pale sun.
inline QImage samplePicture(int n, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor::fromHsv((n * 47) % 360, 120, 235));
    sky.setColorAt(1, QColor::fromHsv((n * 47 + 40) % 360, 180, 150));
    painter.fillRect(picture.rect(), sky);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.setPen(Qt::NoPen);
    const qreal sun = size.height() / 6.0;
    painter.drawEllipse(QPointF(size.width() * 0.3 + n * size.width() / 16.0, size.height() / 3.0), sun, sun);
    return picture;
}

// Writes an own site to the library as the program stores it: "My/<id>/vorlet.json", its
// articles in "Articles" and a picture in each article's public folder.
inline QUuid writeOwnSite(const QString &name, const QString &ipns, int posts, bool archived = false,
                          std::optional<QString> cid = {})
{
    const QUuid id = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Model::MyVorletRecord record = Model::newMyVorletRecord(id, name, u"A site about things."_s, ipns, now, now,
                                                            std::nullopt, u"Plain"_s);
    record.archived = archived;
    record.lastPublishedCID = cid;
    const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
    const QString folder = libraryRoot() + u"/My/"_s + idText;
    QDir().mkpath(folder + u"/Articles"_s);
    QDir().mkpath(folder + u"/Drafts"_s);
    if (!Model::saveMyVorletRecord(record, folder + u"/vorlet.json"_s))
        qFatal("cannot write the site record");
    static const QStringList titles{u"Morning light over the harbour"_s, u"Notes from a slow week"_s,
                                    u"The garden in May"_s,           u"A walk to the old mill"_s,
                                    u"Bread, again"_s,                u"What the river said"_s,
                                    u"Winter list"_s,                 u"Small machines"_s};
    for (int i = 0; i < posts; ++i) {
        Model::MyArticleRecord article;
        article.article.id = QUuid::createUuid();
        article.article.title = titles.at(i % titles.size());
        article.article.content = u"Some words about "_s + article.article.title.toLower() + u"."_s;
        article.article.created = now.addSecs(-3600 * (i + 1));
        const QString articleId = article.article.id.toString(QUuid::WithoutBraces).toUpper();
        article.own.link = u"/"_s + articleId + u"/"_s;
        if (i % 3 != 2) { // some posts without a picture
            const QString publicFolder = libraryRoot() + u"/Public/"_s + idText + u"/"_s + articleId;
            QDir().mkpath(publicFolder);
            const QImage picture = samplePicture(i, QSize(480, 360));
            picture.save(publicFolder + u"/hero.png"_s);
            // The grid's square picture, as the site build makes it.
            picture.copy(60, 0, 360, 360).scaled(256, 256).save(publicFolder + u"/_grid.png"_s);
            article.own.heroImage = u"hero.png"_s;
            article.article.attachments = QStringList{u"hero.png"_s};
        }
        if (!Model::saveMyArticleRecord(article, folder + u"/Articles/"_s + articleId + u".json"_s))
            qFatal("cannot write an article record");
    }
    return id;
}

// A followed site with no articles yet, written as a follow leaves it: "Following/<id>/vorlet.json"
// and its "Articles" folder.
inline QUuid writeFollowedSite(const QString &name)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Following::FollowingVorletRecord record;
    record.id = QUuid::createUuid();
    record.name = name;
    record.link = u"k51qzi5uqu5d"_s + record.id.toString(QUuid::Id128); // one of its own
    record.created = now;
    record.updated = now;
    record.lastRetrieved = now;
    record.juiceboxEnabled = false;
    const Following::FollowingVorletModel site(record);
    QDir().mkpath(site.articlesPath());
    if (!site.save())
        qFatal("cannot write the followed site");
    return record.id;
}

inline void clearLibrary()
{
    QDir(libraryRoot() + u"/My"_s).removeRecursively();
    QDir(libraryRoot() + u"/Public"_s).removeRecursively();
    QDir(libraryRoot() + u"/Following"_s).removeRecursively();
}

// A node state of the test's own, which launches no node: offline, as the application's is
// before its node is up.
inline Ipfs::IPFSState &offlineNode()
{
    static auto *daemon = new Ipfs::IPFSDaemon;
    static auto *state = new Ipfs::IPFSState(*daemon);
    return *state;
}

// The application's store table without the periodic work that asks services off the machine
// (traffic counts, the pinning service). Aggregation stays: the test sites name no sources, so
// a run fetches nothing. Its publish is the application's: with the store following
// offlineNode() a publish waits for the node, as the user sees it.
inline Store::StoreServices quietStoreServices()
{
    Store::StoreServices services = App::composeStoreServices();
    services.updateTrafficAnalytics = {};
    services.pinToStashery = {};
    services.checkStasheryPinStatus = {};
    return services;
}

// A store loaded from the library as it stands, following offlineNode(); a test that stands
// in for a running node's answers itself passes false.
inline std::unique_ptr<Store::VorletStore> loadedStore(bool followsOfflineNode = true)
{
    auto store = std::make_unique<Store::VorletStore>(quietStoreServices());
    if (followsOfflineNode)
        store->followNode(offlineNode());
    if (!store->isLoaded()) {
        QSignalSpy loaded(store.get(), &Store::VorletStore::loaded);
        if (!loaded.wait(20'000))
            qFatal("the store did not load");
    }
    return store;
}

// Writes a screenshot as <name>-<scheme>.png into VORLET_SCREENSHOT_DIR, when that is set.
inline bool saveScreenshot(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("VORLET_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return true;
    const QString scheme = qEnvironmentVariable("VORLET_COLOR_SCHEME", u"light"_s);
    QDir().mkpath(folder);
    return image.save(folder + u"/"_s + name + u"-"_s + scheme + u".png"_s);
}

// What a menu item shows: "&&" is an ampersand, a single "&" marks the access key.
inline QString shownText(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        shown.append(text.at(i));
    }
    return shown;
}

// Answers the next popup menu with its first entry, noting the texts it offered.
struct FirstPopupEntry
{
    QStringList offered;
    QTimer timer;
    FirstPopupEntry()
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *entry : menu->actions())
                offered.append(shownText(entry->text()));
            menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_Return);
            timer.stop();
        });
        timer.start(20);
    }
};

// A store loaded from the library as it stands, with a shell around it wired as the
// application wires it (composeAroundStore, composeServices); `replace` changes entries after
// that.
struct Shell
{
    std::unique_ptr<Store::VorletStore> store;
    std::unique_ptr<Publish::VorletStatusManager> statusManager;
    std::unique_ptr<App::AppShell> shell;

    explicit Shell(const std::function<void(App::ShellServices &)> &replace = {},
                   const std::function<void(Publish::VorletStatusManager &)> &prepareQuit = {})
    {
        store = loadedStore();
        App::composeAroundStore(*store);
        statusManager = std::make_unique<Publish::VorletStatusManager>();
        if (prepareQuit)
            prepareQuit(*statusManager);
        App::ShellServices services = App::composeServices(*store);
        if (replace)
            replace(services);
        shell = std::make_unique<App::AppShell>(*store, Store::KeyboardShortcutHelper::shared(),
                                                App::VorletUpdater::shared(), *statusManager, std::move(services));
    }
    // The following table goes with the store it was made over.
    ~Shell()
    {
        shell.reset();
        Following::FollowingServices::current() = {};
    }

    Model::MyVorletModel *ownSite(const QString &name) const
    {
        for (Model::MyVorletModel *site : store->myVorlets()) {
            if (site->name() == name)
                return site;
        }
        return nullptr;
    }

    void select(Model::MyVorletModel *site) const
    {
        store->setSelectedView(Store::VorletDetailViewType::myVorlet(site));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

} // namespace ShellTest
