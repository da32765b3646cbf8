// A site written to a backup bundle in one library and node, and read back into a fresh library
// with another node: identity, name, articles, images and settings; then crafted bundles that
// must be refused without changing the library or the node's keys.

#include "backupsamples.h"
#include "librarytree.h"
#include "repocommandline.h"

#include <publish/commandlinenode.h>
#include <publish/librarysandbox.h>

#include <store/backup/sitebackup.h>

#include <ipfs/ipfscommand.h>
#include <model/ipfsgateway.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/myvorletservices.h>

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSettings>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace BackupSamples;

// Needed for the VorletError column of refusedBundles, whose values QTest keeps as meta types.
Q_DECLARE_METATYPE(Vorlet::VorletError)

static QStringList tree(const QString &root)
{
    return libraryTree(root);
}

// A file that is missing or is not JSON gives an empty object, so the failure shows in the
// caller's checks of single keys.
static QJsonObject readRecord(const QString &bundle)
{
    QFile file(bundle + u"/vorlet.json"_s);
    (void)file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Replaces the whole record. QJsonObject is a value, so a test's edits reach the bundle only when
// they are passed through here.
static void writeRecord(const QString &bundle, const QJsonObject &record)
{
    writeFile(bundle + u"/vorlet.json"_s, QJsonDocument(record).toJson());
}

// What the export wrote of the sample site, for comparing with what the import gives back.
struct SampleBundle
{
    QString path;
    // The record as it was before the export, so a comparison with an imported site has to clear
    // the service credentials first.
    MyVorletRecord site;
    QList<MyArticleRecord> articles; // those with a folder, in the site's order
};

// Plays two machines in one process: makeBundle writes a bundle with a key from the exporting
// repository, and the tests import it into a library sandbox and the node of m_home. Each test
// makes its own bundle with a new site id, so keys and files left by one do not meet those of the
// next. The refusal rows change a copy of the bundle, or the library or node around it, and
// compare the library tree and the key list before and after.
class TestSiteBackup final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;       // the import side: its node repository and standard folders
    QTemporaryDir m_exportRepo; // the node repository of the exporting machine
    QTemporaryDir m_bundles;
    std::shared_ptr<CommandLineNode> m_node;
    QTcpServer m_gateway; // takes each prewarm request and hangs up

    // The exporting machine's node: the same program on a repository of its own.
    NodeCommandLine exportNode() const { return repoCommandLine(m_exportRepo.path()); }

    // Asks the importing side's node. The long listing has the key's id beside its name, so
    // comparing two listings shows a key that was added or removed and also one replaced under the
    // same name.
    static QStringList nodeKeys()
    {
        return QString::fromUtf8(Ipfs::IPFSCommand({u"key"_s, u"list"_s, u"-l"_s}).run()->out).split(u'\n');
    }

    // A sample site with a key of its own made in a library of its own on the exporting
    // machine, exported there. One article record has no folder.
    SampleBundle makeBundle(const QString &name = u"Field Notes"_s)
    {
        // Lives only inside this function. The tests open their own sandbox after it returns, and
        // the bundle outlasts it because it is written under m_bundles.
        LibrarySandbox library;
        const BackupNode node(exportNode());
        const QUuid id = QUuid::createUuid();
        // The key's name in the node is the site's id in its encoded form; the import is later
        // checked by looking the key up under idString().
        const QString keyName = JSONCoder::encodeUuid(id);
        const Result<Ipfs::IPFSCommandResult> made = exportNode()({u"key"_s, u"gen"_s, keyName});
        if (!made || made->status != 0)
            qFatal("key gen failed");
        // The command prints the new key's id and a line break; trimmed, it is the site's IPNS
        // name.
        MyVorletRecord record = fullSite(id, QString::fromUtf8(made->out).trimmed());
        record.name = name;
        MyVorletModel site(record);
        for (const QString &folder : {site.articlesPath(), site.draftsPath(), site.articleDraftsPath(), site.publicAssetsPath()})
            QDir().mkpath(folder);
        QImage avatar(4, 4, QImage::Format_RGB32);
        avatar.fill(Qt::red);
        avatar.save(site.avatarPath(), "PNG");
        avatar.save(site.publicAvatarPath(), "PNG");
        writeFile(site.templateSettingsPath(), "{\"accent\": \"#336699\", \"showAuthor\": \"true\"}");
        QFile::copy(site.templateSettingsPath(), site.publicTemplateSettingsPath());
        writeFile(site.publicIndexPath(), "<html>Field Notes</html>");
        writeFile(site.publicAssetsPath() + u"/style.css"_s, "body {}");
        writeFile(site.publicBasePath() + u"/favicon.ico"_s, "icon");
        // The public folder has a document with the same file name as the backup's record. It has
        // no templateName, so a bundle that carried this one in the record's place would fail the
        // export test.
        writeFile(site.publicBasePath() + u"/vorlet.json"_s, "{\"name\": \"public document\"}");

        MyArticleRecord bare = bareArticle(QUuid::createUuid());
        bare.own.articleType = ArticleType::Blog;
        const QList<MyArticleRecord> withFolders{fullArticle(QUuid::createUuid(), u"rain"_s), bare};
        QList<MyArticleModel *> articles;
        for (const MyArticleRecord &r : withFolders)
            articles.append(new MyArticleModel(r));
        // Inserted in the middle, so the record lists rain, the one without a folder, and the bare
        // one. The import has to drop index 1 and keep the order of the others; tests that edit
        // the record use indexes 0 and 2 because those have folders.
        articles.insert(1, new MyArticleModel(bareArticle(QUuid::createUuid()))); // no folder
        // Done before any path is asked for, since the article folders written below lie inside
        // the site's public folder.
        for (MyArticleModel *article : std::as_const(articles))
            article->setVorlet(&site);
        for (const MyArticleModel *article : std::as_const(articles))
            if (article != articles[1])
                writeFile(article->publicBasePath() + u"/index.html"_s, article->title().toUtf8());
        // Only the first article gets this file, so the import test can expect hasHeroGrid() to be
        // true for one article and false for the other.
        writeFile(articles[0]->publicBasePath() + u"/_grid.png"_s, "grid"); // the first has a picture
        site.setArticles(articles);

        // A new folder for each call: most samples have the same name, and an export to a place
        // that already has that bundle is refused.
        const QString destination = m_bundles.filePath(QUuid::createUuid().toString(QUuid::Id128));
        QDir().mkpath(destination);
        const Result<QString> bundle = SiteBackup::exportBackup(site, destination, true, true, node);
        if (!bundle)
            qFatal("export failed: %s", qPrintable(bundle.error().message + u' ' + bundle.error().detail));
        return SampleBundle{*bundle, record, withFolders};
    }

    // A copy of a fresh sample bundle under a new folder, for a test to change.
    QString bundleCopy(const SampleBundle &sample, const QString &name)
    {
        // The random parent folder keeps copies apart while the last part stays exactly as given,
        // because the import judges the bundle by its extension.
        const QString target = m_bundles.filePath(QUuid::createUuid().toString(QUuid::Id128)) + u'/' + name;
        QDir().mkpath(target);
        QDirIterator it(sample.path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            // The path relative to the sample is kept. The iterator gives a folder before its
            // contents, so the target folder is there when QFile::copy, which makes no folders,
            // needs it.
            const QString to = target + u'/' + QDir(sample.path).relativeFilePath(entry.filePath());
            if (entry.isDir())
                QDir().mkpath(to);
            else
                QFile::copy(entry.filePath(), to);
        }
        return target;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The environment comes first: the node commands and the node started below inherit it,
        // and the library and settings paths are worked out from it.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + u"/share"_s).toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(exportNode()({u"init"_s}).value().status == 0);
        // With an empty bootstrap list this repository names no peers to contact.
        QVERIFY(exportNode()({u"config"_s, u"Bootstrap"_s, u"[]"_s, u"--json"_s}).value().status == 0);
        m_node = std::make_shared<CommandLineNode>();
        QVERIFY(m_node->start());
        // What a publish here prewarms goes to a gateway of the test's own, never off the machine.
        QVERIFY(m_gateway.listen(QHostAddress::LocalHost));
        connect(&m_gateway, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time. Without deleteLater the sockets would stay as children of the
            // server until it is destroyed.
            while (QTcpSocket *socket = m_gateway.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                socket->disconnectFromHost();
            }
        });
        // The format has to be installed before the first QSettings object is made, and the port
        // is known only after listen(); hence the order of these steps.
        Vorlet::installSettingsFormat();
        QSettings().setValue(QString::fromLatin1(Vorlet::Model::IPFSGateways::prewarmGatewayKey),
                             u"http://127.0.0.1:%1"_s.arg(m_gateway.serverPort()));
    }

    void cleanupTestCase()
    {
        // Null when initTestCase failed before it made the node; cleanupTestCase runs all the
        // same.
        if (m_node)
            m_node->stop();
        m_node.reset();
    }

    void exportWritesAPrivateBundle()
    {
        // The slash and the colon are dropped rather than replaced, so "a/b:c" becomes "abc"; the
        // flag chooses between the two extensions.
        QCOMPARE(SiteBackup::bundleName(u"a/b:c"_s, true), u"abc.site"_s);
        QCOMPARE(SiteBackup::bundleName(u"Notes"_s, false), u"Notes.vorlet"_s);

        const SampleBundle sample = makeBundle(u"Private Notes"_s);
        QCOMPARE(QFileInfo(sample.path).fileName(), u"Private Notes.site"_s);
        QVERIFY(QFileInfo(sample.path + u"/vorlet.key"_s).size() > 0);
        QVERIFY(QFile::exists(sample.path + u"/assets/style.css"_s));
        QDirIterator it(sample.path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // The bundle holds the site's private key, so neither group nor others may have any
        // access. The iterator does not return the folder it starts from, so that one is checked
        // by itself here.
        QVERIFY((QFileInfo(sample.path).permissions() & others) == 0);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            QVERIFY2((entry.permissions() & others) == 0, qPrintable(entry.filePath()));
        }
        // The record is the backup's, without the service credentials.
        const QJsonObject record = readRecord(sample.path);
        QCOMPARE(record.value(u"templateName"_s).toString(), u"plain"_s);
        // The record still lists all three articles, the one without a folder included; it is the
        // import that leaves that one out.
        QCOMPARE(record.value(u"articles"_s).toArray().size(), 3);
        for (const QString &key : {u"plausibleAPIKey"_s, u"nodewardAPIKey"_s, u"filebaseAPIToken"_s})
            QVERIFY2(!record.contains(key), qPrintable(key));

        // A second export to the same place is refused and leaves the first bundle as it was.
        {
            LibrarySandbox library;
            MyVorletModel site(sample.site);
            QDir().mkpath(site.publicBasePath());
            const QStringList before = tree(sample.path);
            // The destination is the folder the first bundle lies in, and the name is the same, so
            // both exports aim at one path.
            const Result<QString> again = SiteBackup::exportBackup(site, QFileInfo(sample.path).absolutePath(), true, true,
                                                                     BackupNode(exportNode()));
            QVERIFY(!again);
            QCOMPARE(again.error().kind, VorletError::FileExistsError);
            QCOMPARE(tree(sample.path), before);

            // A key the node does not hold: the export fails and leaves nothing behind.
            QTemporaryDir destination;
            // A default BackupNode asks the importing side's node, while this site's key was made
            // in the exporting repository only. The destination starts empty, so anything half
            // written would show in its tree.
            const Result<QString> failed = SiteBackup::exportBackup(site, destination.path(), true, false, BackupNode());
            QVERIFY(!failed);
            QCOMPARE(failed.error().kind, VorletError::ExportVorletError);
            QCOMPARE(tree(destination.path()), QStringList());
        }
    }

    void importRestoresTheSiteUnderItsName()
    {
        const SampleBundle sample = makeBundle();
        LibrarySandbox library;
        int renders = 0;
        // Only counts its calls, so the test can tell when the import starts a render.
        const SiteRender render = [&renders](MyVorletModel *) -> QCoro::Task<Result<>> {
            ++renders;
            co_return Result<>{};
        };
        Result<MyVorletModel *> imported = SiteBackup::importBackup(sample.path, true, {}, render);
        QVERIFY2(imported, imported ? "" : qPrintable(imported.error().message + u' ' + imported.error().detail));
        // The caller owns the imported site: the test holds it in a unique_ptr, and deletes the
        // second import by hand.
        std::unique_ptr<MyVorletModel> site(*imported);
        QCOMPARE(renders, 0); // the render starts once the caller has the site
        // QTRY_COMPARE runs the event loop, and the deferred render starts only there.
        QTRY_COMPARE(renders, 1);

        MyVorletRecord expected = sample.site;
        // The credentials are not in the bundle, so they come back unset; every other field must
        // equal the original.
        expected.plausibleAPIKey.reset();
        expected.nodewardAPIKey.reset();
        expected.filebaseAPIToken.reset();
        QCOMPARE(site->record(), expected);
        // The key is in the importing node under the site's id, and its own id is the old IPNS
        // name, so the site keeps its address.
        QCOMPARE(BackupNode().keyId(site->idString()).value(), std::optional<QString>(sample.site.ipns));

        // Every article with a folder in the bundle, with all its fields, in the site's order.
        QCOMPARE(site->articles()->size(), 2);
        for (qsizetype i = 0; i < 2; ++i)
            QCOMPARE(site->articles()->at(i)->record(), sample.articles[i]);
        // The grid tile shows the picture that came with the post at once, not after a restart.
        QVERIFY(site->articles()->at(0)->hasHeroGrid());
        QVERIFY(!site->articles()->at(1)->hasHeroGrid());
        QVERIFY(QFile::exists(site->publicBasePath() + u"/rain/index.html"_s));
        QVERIFY(!site->avatar().isNull());
        QCOMPARE(site->templateSettings(), (StringMap{{u"accent"_s, u"#336699"_s}, {u"showAuthor"_s, u"true"_s}}));
        // The assets come back but this loose file of the public folder does not.
        QVERIFY(!QFile::exists(site->publicBasePath() + u"/favicon.ico"_s));
        QVERIFY(QFile::exists(site->publicAssetsPath() + u"/style.css"_s));

        // What was saved loads back the same.
        Result<MyVorletModel *> loaded = Publish::loadMyVorlet(site->basePath());
        QVERIFY(loaded);
        std::unique_ptr<MyVorletModel> reloaded(*loaded);
        QCOMPARE(reloaded->record(), expected);
        QCOMPARE(reloaded->articles()->size(), 2);

        // Published under the same name.
        const Result<> published = QCoro::waitFor(Publish::publishMyVorlet(site.get(), m_node));
        QVERIFY2(published, published ? "" : qPrintable(published.error().message + u' ' + published.error().detail));
        // The imported record brings the old lastPublishedCID along, so a check for any value
        // could pass before the publish has stored its own; the test waits for a different one.
        QTRY_VERIFY_WITH_TIMEOUT(site->record().lastPublishedCID != sample.site.lastPublishedCID, 10000);
        const Result<QByteArray> resolved = QCoro::waitFor(
            m_node->runAPICommand(u"name/resolve"_s, {{u"arg"_s, sample.site.ipns}}, 30));
        QVERIFY(resolved);
        QCOMPARE(QJsonDocument::fromJson(*resolved).object().value(u"Path"_s).toString(),
                 u"/ipfs/"_s + *site->record().lastPublishedCID);

        // Another fresh library on this machine: the node holds the same key already, which is fine.
        LibrarySandbox second;
        Result<MyVorletModel *> again = SiteBackup::importBackup(sample.path, true, {});
        QVERIFY2(again, again ? "" : qPrintable(again.error().message));
        delete *again;
    }

    // Optional keys left out: each takes a new site's value, or stays absent where the record's
    // value is copied as it is.
    void importOfASparseRecord()
    {
        const SampleBundle sample = makeBundle();
        QJsonObject record = readRecord(sample.path);
        for (const QString &key : {u"archived"_s, u"plausibleAPIServer"_s, u"podcastLanguage"_s, u"domain"_s,
                                   u"tags"_s, u"saveRoundAvatar"_s, u"prewarmNewPost"_s})
            record.remove(key);
        writeRecord(sample.path, record);
        LibrarySandbox library;
        const Result<MyVorletModel *> imported = SiteBackup::importBackup(sample.path, true, {});
        QVERIFY2(imported, imported ? "" : qPrintable(imported.error().message));
        std::unique_ptr<MyVorletModel> site(*imported);
        // A record made from empty arguments supplies the defaults, so the test does not repeat
        // them and follows when they change.
        const MyVorletRecord fresh = newMyVorletRecord({}, {}, {}, {}, {}, {}, {}, {});
        // A missing "archived" becomes false and not an absent value, unlike the four fields at
        // the end, which stay unset.
        QCOMPARE(site->record().archived, std::optional<bool>(false));
        QCOMPARE(site->record().plausibleAPIServer, fresh.plausibleAPIServer);
        QCOMPARE(site->record().podcastLanguage, fresh.podcastLanguage);
        QCOMPARE(site->record().domain, std::nullopt);
        QCOMPARE(site->record().tags, std::nullopt);
        QCOMPARE(site->record().saveRoundAvatar, std::nullopt);
        QCOMPARE(site->record().prewarmNewPost, std::nullopt);
    }

    // Whatever modes the bundle's files have, the imported copies are the user's alone.
    void importedFilesArePrivate()
    {
        const SampleBundle sample = makeBundle();
        const QString bundle = bundleCopy(sample, u"Open.site"_s);
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                          | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        const auto exe = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QDirIterator it(bundle, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            // Files get read and write for everyone, 0666, and folders the execute bits too, 0777.
            // Without those the iterator could not go down into the folders it has still to visit.
            QVERIFY(QFile::setPermissions(entry.filePath(), entry.isDir() ? open | exe : open));
        }
        LibrarySandbox library;
        const Result<MyVorletModel *> imported = SiteBackup::importBackup(bundle, true, {});
        QVERIFY2(imported, imported ? "" : qPrintable(imported.error().message));
        std::unique_ptr<MyVorletModel> site(*imported);
        QStringList copied{site->publicBasePath(), site->avatarPath(), site->templateSettingsPath()};
        QDirIterator publicFolder(site->publicBasePath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDirIterator::Subdirectories);
        while (publicFolder.hasNext())
            copied.append(publicFolder.next());
        // Guards against an empty walk: three paths are put in by hand, so more than eight means
        // that at least six were found under the public folder.
        QVERIFY(copied.size() > 8);
        for (const QString &path : std::as_const(copied)) {
            const QFileInfo entry(path);
            const auto expected = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | (entry.isDir() ? QFileDevice::ExeOwner : QFileDevice::Permissions());
            // permissions() also reports what the current user may do, in bits of their own. The
            // mask keeps the nine owner, group and other bits, so a file must come to 0600 and a
            // folder to 0700.
            QCOMPARE((entry.permissions() & (open | exe)), expected);
        }
    }

    void refusedBundles_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<VorletError>("kind");
        QTest::addColumn<QString>("words"); // of the message the user sees
        const auto row = [](const char *change, VorletError kind, const char *words) {
            // The text is the row's name and also the key that refusedBundles matches to choose
            // its change. A row that matches no change there would import an intact bundle, and
            // the test would fail because nothing was refused.
            QTest::newRow(change) << QString::fromLatin1(change) << kind << QString::fromLatin1(words);
        };
        row("slug with ../", VorletError::ImportVorletError, "\"../../My\", which is not a single file");
        row("attachment name with a folder", VorletError::ImportVorletError, "\"../avatar.png\", which is not");
        row("symlink inside", VorletError::ImportVorletError, "symbolic link");
        row("duplicate article id", VorletError::ImportVorletError, "two articles with the id");
        // The site build's slug rules: a slug folder never replaces the site's files or articles.
        row("slug assets", VorletError::ImportVorletError, "\"assets\", which is taken by the site's own");
        row("slug index.html", VorletError::ImportVorletError, "\"index.html\", which is taken by the site's own");
        row("slug another article's id", VorletError::ImportVorletError, "which is taken by the site's own");
        row("slug used twice", VorletError::ImportVorletError, "Two articles of the backup have the short name");
        // A full disk while an article's files are copied: nothing of the import stays.
        row("article copy fails", VorletError::ImportVorletError, "could not be copied from the backup");
        // A sparse file takes its whole length when copied: refused before a byte is copied.
        row("asset larger than the free space", VorletError::ImportVorletError, "not enough free space");
        row("no key file", VorletError::ImportVorletError, "lacks the site's record or its key");
        row("public site document as record", VorletError::ImportVorletError, "record could not be read");
        row("extension in capitals", VorletError::ImportUnsupportedFileTypeError, "does not end in \".site\"");
        row("other extension", VorletError::ImportUnsupportedFileTypeError, "does not end in \".site\"");
        row("site in the store", VorletError::VorletExistsError, "in the library already");
        row("archived site in the library", VorletError::VorletExistsError, "in the library already");
        row("node holds another key of that name", VorletError::IPFSError, "already holds a different key");
        row("key of another name", VorletError::IPFSError, "does not belong to the site's IPNS name");
        // Fails after the key went into the node: the key goes again.
        row("public folder blocked", VorletError::ImportVorletError, "could not be created");
    }

    void refusedBundles()
    {
        QFETCH(QString, change);
        QFETCH(VorletError, kind);
        QFETCH(QString, words);
        const SampleBundle sample = makeBundle();
        const QString id = JSONCoder::encodeUuid(sample.site.id);
        // The two extension rows are made here, by the name of the copy alone, and have no branch
        // of their own below.
        QString bundle = bundleCopy(sample, change == u"extension in capitals"_s ? u"Notes.SITE"_s
                                             : change == u"other extension"_s   ? u"Notes.vorlet"_s
                                                                                : u"Notes.site"_s);
        QJsonObject record = readRecord(bundle);
        QJsonArray articles = record.value(u"articles"_s).toArray();
        // The array is a copy taken out of the record, so an edit has to go back step by step:
        // article into array, array into record, record into the file.
        const auto editFirstArticle = [&](const QString &key, const QJsonValue &value) {
            QJsonObject first = articles.at(0).toObject();
            first.insert(key, value);
            articles.replace(0, first);
            record.insert(u"articles"_s, articles);
            writeRecord(bundle, record);
        };

        LibrarySandbox library;
        QList<MyVorletModel *> store;
        // The store list holds bare pointers; this keeps the model alive until the import has
        // looked at it.
        std::unique_ptr<MyVorletModel> existing;
        std::optional<QString> foreignKey;
        if (change == u"slug with ../"_s) {
            editFirstArticle(u"slug"_s, u"../../My"_s);
        } else if (change == u"attachment name with a folder"_s) {
            editFirstArticle(u"attachments"_s, QJsonArray{u"../avatar.png"_s});
        } else if (change == u"symlink inside"_s) {
            // The link sits in the folder of the first article and points at the library root,
            // outside the bundle.
            QVERIFY(QFile::link(library.root(), bundle + u'/' + articles.at(0).toObject().value(u"id"_s).toString() + u"/leak"_s));
        } else if (change == u"slug assets"_s) {
            editFirstArticle(u"slug"_s, u"assets"_s);
        } else if (change == u"slug index.html"_s) {
            editFirstArticle(u"slug"_s, u"index.html"_s);
        } else if (change == u"slug another article's id"_s) {
            // The slug becomes the id of the third article, whose own folder would have the same
            // name.
            editFirstArticle(u"slug"_s, articles.at(2).toObject().value(u"id"_s));
        } else if (change == u"slug used twice"_s) {
            QJsonObject last = articles.at(2).toObject();
            // Both articles then have the slug "rain".
            last.insert(u"slug"_s, articles.at(0).toObject().value(u"slug"_s));
            articles.replace(2, last);
            record.insert(u"articles"_s, articles);
            writeRecord(bundle, record);
        } else if (change == u"article copy fails"_s) {
            // The file is 1 MiB, 1048576 bytes, and the limit set below is 262144, so writing its
            // copy fails part of the way through.
            writeFile(bundle + u'/' + articles.at(2).toObject().value(u"id"_s).toString() + u"/big.bin"_s,
                      QByteArray(1 << 20, 'x'));
            // A library in use, whose top folders are there.
            QDir().mkpath(library.root() + u"/My"_s);
            QDir().mkpath(library.root() + u"/Public"_s);
        } else if (change == u"asset larger than the free space"_s) {
            QFile sparse(bundle + u"/assets/big.bin"_s);
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            // resize() sets the length without writing data, so the file takes hardly any room
            // itself. The extra 1 GiB keeps it above the free space even if some is released
            // before the import measures it.
            QVERIFY(sparse.resize(QStorageInfo(library.root()).bytesAvailable() + (qint64(1) << 30)));
            sparse.close();
        } else if (change == u"duplicate article id"_s) {
            editFirstArticle(u"id"_s, articles.at(2).toObject().value(u"id"_s));
        } else if (change == u"no key file"_s) {
            QVERIFY(QFile::remove(bundle + u"/vorlet.key"_s));
        } else if (change == u"public site document as record"_s) {
            // Taking out this one key is enough to make the record unreadable as a backup's.
            record.remove(u"templateName"_s);
            writeRecord(bundle, record);
        } else if (change == u"site in the store"_s) {
            // This site is only in the list handed to the import; the library folder has nothing
            // of it.
            existing = std::make_unique<MyVorletModel>(sample.site);
            store.append(existing.get());
        } else if (change == u"archived site in the library"_s) {
            // The opposite case: the site is on disk but not in the list, so the import has to
            // look in the library folder as well.
            MyVorletRecord archived = sample.site;
            archived.archived = true;
            MyVorletModel site(archived);
            QDir().mkpath(site.articlesPath());
            QVERIFY(saveMyVorletRecord(archived, site.recordPath()));
            writeFile(site.publicIndexPath(), "archived");
        } else if (change == u"node holds another key of that name"_s) {
            // A new key under the site's id: the name is the same as the backup's key and the key
            // itself is different.
            const auto made = Ipfs::IPFSCommand({u"key"_s, u"gen"_s, id}).run();
            QVERIFY(made && made->status == 0);
            foreignKey = id;
        } else if (change == u"public folder blocked"_s) {
            // A plain file stands where the public folder belongs, so that folder cannot be made.
            writeFile(library.root() + u"/Public"_s, "not a folder");
        } else if (change == u"key of another name"_s) {
            // The key file stays as it was and the record names another IPNS name, so the two no
            // longer fit together.
            record.insert(u"ipns"_s, u"k51qzi5uqu5dlsomeoneelse"_s);
            writeRecord(bundle, record);
        }

        // Taken after the change above, so the folders, files and keys the row itself put there
        // count as the starting state.
        const QStringList libraryBefore = tree(library.root());
        const QStringList keysBefore = nodeKeys();
        // A scope guard, because a failed check returns early; the extra key must not stay in the
        // node shared by the later rows.
        const auto removeForeignKey = qScopeGuard([&] {
            if (foreignKey)
                (void)Ipfs::IPFSCommand({u"key"_s, u"rm"_s, *foreignKey}).run();
        });
        // Files may grow to 256 KiB only, as on a disk that is nearly full.
        rlimit unlimited{};
        getrlimit(RLIMIT_FSIZE, &unlimited);
        if (change == u"article copy fails"_s) {
            // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it
            // leaves the write to fail with an error, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit full = unlimited;
            // Only the soft limit is lowered; with the hard one untouched, the process may raise
            // it again without special rights.
            full.rlim_cur = 256 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
        }
        const Result<MyVorletModel *> imported = SiteBackup::importBackup(bundle, true, store);
        // Put back before the first check: a failed check returns, and the later rows would then
        // write under the small limit.
        setrlimit(RLIMIT_FSIZE, &unlimited);
        QVERIFY(!imported);
        QCOMPARE(imported.error().kind, kind);
        QVERIFY2(imported.error().message.contains(words), qPrintable(imported.error().message));
        // Joined into one text so that a mismatch is reported with the paths themselves.
        QCOMPARE(tree(library.root()).join(u'\n'), libraryBefore.join(u'\n'));
        // For the blocked public folder this shows that the key added during the import was taken
        // out again.
        QCOMPARE(nodeKeys(), keysBefore);
    }
};

QTEST_GUILESS_MAIN(TestSiteBackup)
#include "tst_sitebackup.moc"
