// The conversion of an earlier generation's library: a database made here with the tables and
// column forms of that store, its site folders and templates, migrated into a fresh library
// that the library's own loaders read back field for field.

#include "store/librarystoreservices.h"
#include "librarytree.h"
#include "storefixture.h"

#include <store/legacymigration.h>
#include <store/standinfollowedvorlet.h>

#include <model/myarticlemodel.h>
#include <publish/lifecycle/myvorletlifecycle.h>

#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace StoreFixture;

// Makes an old library on disk, with an SQLite database, site folders and templates, and checks
// what the migration turns it into by reading the new library through its loaders. The row writer
// fills the database, one helper describes the sample sites, and each test that migrates calls it
// with its own temporary folders. The steps are checked one at a time first, then together as a
// run against a store. The flag that marks a finished migration lives in the settings, which the
// tests share, so it is removed before each of them. Dates in the old tables are seconds counted
// from this reference.
static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// The old store's two tables, filled through bound values as that store wrote them.
class LegacyFixture final
{
public:
    explicit LegacyFixture(const QString &path)
    {
        // SQLite creates a missing database file but not its folders, so they have to be there
        // before the open.
        QDir().mkpath(QFileInfo(path).absolutePath());
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        // Z_PK is an INTEGER PRIMARY KEY, which SQLite fills by itself, so rows are inserted
        // without it. Columns that a row leaves out are NULL.
        exec("CREATE TABLE ZVORLET (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZFEEDTYPEVALUE INTEGER,"
             " ZTYPEVALUE INTEGER, ZCREATED TIMESTAMP, ZLASTPUBLISHED TIMESTAMP, ZLASTUPDATED TIMESTAMP,"
             " ZSOFTDELETED TIMESTAMP, ZABOUT VARCHAR, ZDNS VARCHAR, ZDNSLINK VARCHAR, ZENS VARCHAR,"
             " ZFEEDADDRESS VARCHAR, ZIPFS VARCHAR, ZIPNS VARCHAR, ZKEYID VARCHAR, ZKEYNAME VARCHAR,"
             " ZLATESTCID VARCHAR, ZNAME VARCHAR, ZTEMPLATENAME VARCHAR, ZID BLOB)");
        exec("CREATE TABLE ZVORLETARTICLE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,"
             " ZCREATED TIMESTAMP, ZREAD TIMESTAMP, ZSOFTDELETED TIMESTAMP, ZSTARRED TIMESTAMP, ZCONTENT VARCHAR,"
             " ZLINK VARCHAR, ZTITLE VARCHAR, ZID BLOB, ZVORLETID BLOB)");
    }
    // The helper that fills the tables lets the fixture go out of scope, so the connection is
    // closed before a migration reads the file or a test lists the folder.
    ~LegacyFixture() { sqlite3_close(m_db); }
    Q_DISABLE_COPY_MOVE(LegacyFixture)

    using Row = QList<std::pair<const char *, QVariant>>; // column and value (null when invalid)

    void insert(const char *table, const Row &row)
    {
        // Column names go into the statement and values are bound. A row with ZID and ZNAME gives
        // "(ZID, ZNAME) VALUES (?, ?)".
        QByteArray columns, marks;
        for (const auto &[column, value] : row) {
            columns += (columns.isEmpty() ? "" : ", ") + QByteArray(column);
            marks += marks.isEmpty() ? "?" : ", ?";
        }
        sqlite3_stmt *statement = nullptr;
        const QByteArray sql = "INSERT INTO " + QByteArray(table) + " (" + columns + ") VALUES (" + marks + ")";
        QCOMPARE(sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr), SQLITE_OK);
        // SQLite counts bound parameters from 1, not 0.
        int index = 1;
        for (const auto &[column, value] : row) {
            // The typed cases come before the text case, because a variant would give an id or a
            // date as text too. An id is stored as its 16 raw bytes in RFC 4122 order.
            // SQLITE_TRANSIENT makes SQLite copy them, as the array is gone before the statement
            // runs.
            if (value.typeId() == QMetaType::QUuid) {
                const QByteArray bytes = value.toUuid().toRfc4122();
                sqlite3_bind_blob(statement, index, bytes.constData(), 16, SQLITE_TRANSIENT);
            } else if (value.typeId() == QMetaType::QDateTime) {
                // Milliseconds become seconds with a fraction: 700000000125 ms are stored as
                // 700000000.125.
                sqlite3_bind_double(statement, index, double(reference.msecsTo(value.toDateTime())) / 1000.0);
            } else if (value.typeId() == QMetaType::Int) {
                sqlite3_bind_int(statement, index, value.toInt());
            } else if (value.isValid()) {
                // The UTF-8 bytes are a temporary that ends with this line, so SQLite has to copy
                // them. An empty string is bound as empty text and not as NULL, which the site
                // with the empty key name depends on.
                sqlite3_bind_text(statement, index, value.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(statement, index);
            }
            ++index;
        }
        // An INSERT yields no rows, so one step has to finish it.
        QCOMPARE(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

private:
    void exec(const char *sql) { QCOMPARE(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK); }
    sqlite3 *m_db = nullptr;
};

class TestLegacyMigration final : public QObject
{
    Q_OBJECT

private:
    // The extra 125 ms show whether fractions survive. An eighth of a second is exact as a double,
    // so the dates can be compared for equality after the way through the database.
    const QDateTime m_created = reference.addMSecs(700'000'000'125);
    const QUuid m_own = QUuid::createUuid();
    const QUuid m_emptyKey = QUuid::createUuid();
    const QUuid m_dns = QUuid::createUuid();
    const QUuid m_deleted = QUuid::createUuid();
    const QUuid m_firstArticle = QUuid::createUuid();
    const QUuid m_secondArticle = QUuid::createUuid();
    const QUuid m_followedArticle = QUuid::createUuid();

    // An old library under `support`: three sites that migrate, one deleted, and (unless
    // `clean`) one record without an id.
    void makeLegacyLibrary(const QString &support, bool clean)
    {
        LegacyFixture db(support + u"/Vorlet/Vorlet.sqlite"_s);
        // Key id and key name are both filled, which makes this an own site. No template name is
        // given, so the migrated record shows the one the migration chooses.
        db.insert("ZVORLET", {{"ZID", m_own}, {"ZNAME", u"Field Notes"_s}, {"ZABOUT", u"Birds"_s},
                              {"ZIPNS", u"k51qzi5uqu5dlegacyown"_s}, {"ZKEYID", u"k51key"_s}, {"ZKEYNAME", u"notes"_s},
                              {"ZCREATED", m_created}, {"ZLASTUPDATED", m_created.addSecs(60)},
                              {"ZLASTPUBLISHED", m_created.addSecs(120)}, {"ZTYPEVALUE", 0}});
        // Has a key id but an empty key name, and is therefore expected among the followed sites.
        db.insert("ZVORLET", {{"ZID", m_emptyKey}, {"ZNAME", u"Half"_s}, {"ZIPNS", u"k51qzi5uqu5dhalf"_s},
                              {"ZKEYID", u"k51key2"_s}, {"ZKEYNAME", u""_s}, {"ZTYPEVALUE", 0}, {"ZCREATED", m_created}});
        // Carries a feed address and no IPNS name, and its CID has the "/ipfs/" prefix that the
        // migrated record must not have.
        db.insert("ZVORLET", {{"ZID", m_dns}, {"ZNAME", u"News"_s}, {"ZFEEDADDRESS", u"https://news.example/feed"_s},
                              {"ZLATESTCID", u"/ipfs/QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s},
                              {"ZTYPEVALUE", 3}, {"ZCREATED", m_created}});
        db.insert("ZVORLET", {{"ZID", m_deleted}, {"ZNAME", u"Gone"_s}, {"ZIPNS", u"k51gone"_s}, {"ZTYPEVALUE", 0},
                              {"ZSOFTDELETED", m_created}});
        // Without an id the record cannot be placed in the new library, and it counts as one
        // failure.
        if (!clean)
            db.insert("ZVORLET", {{"ZNAME", u"No id"_s}, {"ZIPNS", u"k51none"_s}, {"ZTYPEVALUE", 0}});
        db.insert("ZVORLETARTICLE", {{"ZID", m_firstArticle}, {"ZVORLETID", m_own}, {"ZTITLE", u"Heron"_s},
                                     {"ZCONTENT", u"A *grey* heron."_s}, {"ZLINK", u"/heron/"_s},
                                     {"ZCREATED", m_created.addSecs(10)}, {"ZSTARRED", m_created.addSecs(20)}});
        // Neither content nor link, so the migration has to supply an empty text and a link made
        // from the id.
        db.insert("ZVORLETARTICLE", {{"ZID", m_secondArticle}, {"ZVORLETID", m_own}, {"ZTITLE", u"Wren"_s},
                                     {"ZCREATED", m_created.addSecs(30)}});
        // Belongs to a site that migrates but is itself deleted; it would be a third article if it
        // came through.
        db.insert("ZVORLETARTICLE", {{"ZID", QUuid::createUuid()}, {"ZVORLETID", m_own}, {"ZTITLE", u"Deleted"_s},
                                     {"ZSOFTDELETED", m_created}});
        db.insert("ZVORLETARTICLE", {{"ZID", m_followedArticle}, {"ZVORLETID", m_dns}, {"ZTITLE", u"Headline"_s},
                                     {"ZCONTENT", u"<p>Big   news</p>"_s}, {"ZLINK", u"https://news.example/1"_s},
                                     {"ZCREATED", m_created}, {"ZREAD", m_created.addSecs(5)}});
        writeFile(support + u"/vorlets/"_s + JSONCoder::encodeUuid(m_own) + u"/avatar.png"_s, "png");
        writeFile(support + u"/vorlets/"_s + JSONCoder::encodeUuid(m_own) + u"/index.html"_s, "<html>old</html>");
        writeFile(support + u"/vorlets/"_s + JSONCoder::encodeUuid(m_emptyKey) + u"/index.html"_s, "half");
        writeFile(support + u"/templates/Old/template.json"_s, "{}");
        // The same name as the template that one test puts into the user's folder, with other
        // content, so an overwrite would show.
        writeFile(support + u"/templates/Plain/template.json"_s, "{\"old\": true}");
    }

    static QJsonObject readJson(const QString &path)
    {
        // A file that is missing or is not JSON gives an empty object, so the caller's comparison
        // of a value fails rather than the read.
        QFile file(path);
        (void)file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        installSettingsFormat();
    }
    // Runs before every test function and every data row; a flag left by an earlier run would make
    // the next migration do nothing.
    void init() { QSettings().remove(LegacyMigration::doneKey); }

    void whetherItIsNeeded()
    {
        QTemporaryDir support, documents;
        LibrarySandbox library;
        const LegacyMigration migration({support.path(), documents.path(), library.root()});
        QVERIFY(!migration.isMigrationNeeded()); // no old store
        // Asking must not leave a flag behind, or an old store that turns up later would be
        // skipped.
        QVERIFY(!QSettings().contains(LegacyMigration::doneKey));
        // An empty file will do, since the question depends on the store being there and not on
        // what is in it.
        writeFile(migration.legacyStorePath(), QByteArray());
        QVERIFY(migration.isMigrationNeeded()); // no flag
        // A stored false counts the same as no flag: the migration is still to be done.
        migration.setMigrationDone(false);
        QVERIFY(migration.isMigrationNeeded());
        migration.setMigrationDone(true);
        QVERIFY(!migration.isMigrationNeeded());
    }

    void convertsTheLibrary()
    {
        QTemporaryDir support, documents;
        makeLegacyLibrary(support.path(), false);
        writeFile(documents.path() + u"/Templates/Plain/template.json"_s, "{\"mine\": true}");
        // Taken after the whole old library is written and before the first step, so that anything
        // the steps add, remove or alter there shows up.
        const QStringList legacyBefore = libraryTree(support.path());
        LibrarySandbox library;
        const LegacyMigration migration({support.path(), documents.path(), library.root()});

        // Each step returns its number of failures. The record without an id makes one, and the
        // other sites are converted all the same.
        QCOMPARE(migration.saveVorlets(), 1); // the record without an id
        QCOMPARE(migration.copyPublicFolders(), 0);
        QCOMPARE(migration.migrateTemplates(), 0);
        QCOMPARE(libraryTree(support.path()), legacyBefore); // the old data is never changed

        // The own site, as the library loads it.
        Result<MyVorletModel *> loaded = Publish::loadMyVorlet(myFolder(library.root(), m_own));
        QVERIFY2(loaded, loaded ? "" : qPrintable(loaded.error().message + u' ' + loaded.error().detail));
        // The loader hands out a raw pointer, and the unique_ptr takes it over to delete the model
        // at the end of the test.
        std::unique_ptr<MyVorletModel> site(*loaded);
        const MyVorletRecord &r = site->record();
        QCOMPARE(r.id, m_own);
        QCOMPARE(r.name, u"Field Notes"_s);
        QCOMPARE(r.about, u"Birds"_s);
        QCOMPARE(r.ipns, u"k51qzi5uqu5dlegacyown"_s);
        QCOMPARE(r.created, m_created); // fractions of a second kept
        QCOMPARE(r.updated, m_created.addSecs(60));
        QCOMPARE(r.lastPublished, std::optional(m_created.addSecs(120)));
        QCOMPARE(r.templateName, u"Plain"_s);
        // The flag is written as false and not left out, which the optional would tell apart.
        QCOMPARE(r.archived, std::optional(false));
        QVERIFY(!site->avatar().isNull() || QFile::exists(site->avatarPath()));
        QCOMPARE(site->articles()->size(), 2);
        MyArticleModel *heron = nullptr, *wren = nullptr;
        // Whatever is not the first article lands in the second pointer, so this relies on the
        // size check above. Both pointers are then tested, which also catches the same article
        // twice.
        for (MyArticleModel *article : *site->articles())
            (article->id() == m_firstArticle ? heron : wren) = article;
        QVERIFY(heron && wren);
        QCOMPARE(heron->title(), u"Heron"_s);
        QCOMPARE(heron->content(), u"A *grey* heron."_s);
        QCOMPARE(heron->article().created, m_created.addSecs(10));
        QCOMPARE(heron->article().starred, std::optional(m_created.addSecs(20)));
        QCOMPARE(heron->fields().link, u"/heron/"_s);
        // Present but empty, which is not the same as absent.
        QCOMPARE(heron->fields().summary, std::optional(QString()));
        QCOMPARE(wren->fields().link, u'/' + JSONCoder::encodeUuid(m_secondArticle) + u'/');
        QCOMPARE(wren->content(), QString());
        QVERIFY(QDir(site->draftsPath()).exists());

        // An own site without a key name is followed, yet its folder still goes to "Public".
        const QString half = library.root() + u"/Following/"_s + JSONCoder::encodeUuid(m_emptyKey);
        // With no feed address to use, the site's IPNS name becomes the link.
        QCOMPARE(readJson(half + u"/vorlet.json"_s).value(u"link"_s).toString(), u"k51qzi5uqu5dhalf"_s);
        QVERIFY(QFile::exists(library.root() + u"/Public/"_s + JSONCoder::encodeUuid(m_emptyKey) + u"/index.html"_s));
        QVERIFY(QFile::exists(site->publicIndexPath()));

        // A followed feed site: its link is the feed address, its CID bare; its article read.
        const QString news = library.root() + u"/Following/"_s + JSONCoder::encodeUuid(m_dns);
        const QJsonObject record = readJson(news + u"/vorlet.json"_s);
        QCOMPARE(record.value(u"link"_s).toString(), u"https://news.example/feed"_s);
        // The old value was "/ipfs/Qm..."; just the part behind the prefix is kept.
        QCOMPARE(record.value(u"cid"_s).toString(), u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s);
        QCOMPARE(record.value(u"vorletType"_s).toInt(), 3);
        Result<FollowedVorlet *> followed = StandInFollowedVorlet::load(news);
        QVERIFY2(followed, followed ? "" : qPrintable(followed.error().message));
        std::unique_ptr<FollowedVorlet> newsSite(*followed);
        QCOMPARE(newsSite->name(), u"News"_s);
        QCOMPARE(newsSite->articleList()->size(), 1);
        ArticleModel *headline = newsSite->articleList()->first();
        // The old table keeps the read date on the article, while the new library answers for it
        // through the site.
        QCOMPARE(newsSite->readDate(*headline), std::optional(m_created.addSecs(5)));
        // The tags are dropped and the three spaces become one: "<p>Big   news</p>" gives "Big
        // news".
        QCOMPARE(readJson(news + u"/Articles/"_s + JSONCoder::encodeUuid(m_followedArticle) + u".json"_s)
                     .value(u"summary"_s).toString(),
                 u"Big news"_s);

        // Deleted records are not migrated; a template of an existing name is left alone.
        QVERIFY(!QFile::exists(library.root() + u"/My/"_s + JSONCoder::encodeUuid(m_deleted)));
        QVERIFY(QFile::exists(documents.path() + u"/Templates/Old/template.json"_s));
        // The old template of that name holds "old" and no "mine", so the value would read as
        // false had it been copied over.
        QCOMPARE(readJson(documents.path() + u"/Templates/Plain/template.json"_s).value(u"mine"_s).toBool(), true);
    }

    // A followed article's summary counts what a reader sees as one character: 280 of them, and
    // an accented letter or an emoji is never cut in two.
    void followedSummaryCountsCharactersAsSeen()
    {
        // The letter e with a combining accent takes two units, and the emoji takes two as a
        // surrogate pair.
        const QString pair = u"e\u0301\U0001F600"_s; // two characters as seen, four UTF-16 units
        LegacyArticle article;
        article.id = QUuid::createUuid();
        // 150 pairs are 300 characters as seen, 20 over the limit. The cut leaves 140 pairs, or
        // 560 UTF-16 units, with three dots added; a cut at 280 units would leave 70 pairs.
        article.content = u"<p>"_s + pair.repeated(150) + u"</p>"_s;
        QCOMPARE(LegacyMigration::followingArticleRecord(article).value(u"summary"_s).toString(),
                 pair.repeated(140) + u"..."_s);
        // Below the limit nothing is cut and no dots are added, but tags and repeated spaces still
        // go.
        article.content = u"<p>Short <b>and</b>   plain</p>"_s;
        QCOMPARE(LegacyMigration::followingArticleRecord(article).value(u"summary"_s).toString(), u"Short and plain"_s);
    }

    void runReloadsTheStoreOnlyWithoutFailures_data()
    {
        QTest::addColumn<bool>("clean");
        QTest::newRow("one-record-without-id") << false;
        QTest::newRow("all-migrate") << true;
    }

    void runReloadsTheStoreOnlyWithoutFailures()
    {
        QFETCH(bool, clean);
        QTemporaryDir support, documents;
        makeLegacyLibrary(support.path(), clean);
        LibrarySandbox library;
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        QVERIFY(store.myVorlets().isEmpty());
        const LegacyMigration migration({support.path(), documents.path(), library.root()});
        int templateReloads = 0;
        // Set up before the run, so that it sees the change to migrating as well as the change
        // back.
        QSignalSpy migrating(&store, &VorletStore::isMigratingChanged);
        QCoro::waitFor(migration.run(store, [&] { ++templateReloads; }));
        // The flag is stored as done only without failures, so after a failure the migration is
        // still needed at the next launch.
        QCOMPARE(QSettings().value(LegacyMigration::doneKey).toBool(), clean);
        QCOMPARE(templateReloads, clean ? 1 : 0);
        // After a failure the store is not reloaded: its list stays empty although the own site
        // itself can be converted.
        QCOMPARE(names(store.myVorlets()), clean ? QStringList{u"Field Notes"_s} : QStringList());
        // The state outlasts the task that was awaited and ends later from the event loop, so it
        // is true here and then polled for. The two signals are the switch on and the switch off.
        QVERIFY(store.isMigrating());
        QTRY_VERIFY(!store.isMigrating());
        QCOMPARE(migrating.size(), 2);
        // Done: a second run does nothing.
        if (clean) {
            // The stored flag says the work is done, so the callback is not called and the count
            // stays at 1; a repeated migration would make it 2.
            QCoro::waitFor(migration.run(store, [&] { ++templateReloads; }));
            QCOMPARE(templateReloads, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestLegacyMigration)
#include "tst_legacymigration.moc"
