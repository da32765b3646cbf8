/*
 * Loads site folders from disk and checks what is repaired, what is left out and what is refused.
 * The tests write folders with the sandbox helpers, damage them in a chosen way, call
 * FollowingVorletModel::load and compare both the model and the files afterwards. Damage to a
 * single article does not stop its site from loading, while a bad site record or folder name does.
 * Where a write has to fail, ImmutableFolder blocks the folder for the length of the test.
 */
#include "followingsandbox.h"

#include <following/followingarticlemodel.h>
#include <following/followingvorletmodel.h>
#include <model/jsoncoder.h>
#include <platform/loadproblems.h>

#include <QDir>
#include <map>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Following;

static const QString cidV0 = u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s;

// An unreadable file gives an empty object, so a lookup in it yields an empty value and the
// comparison fails with a message instead of reading a result that is not there.
static QJsonObject articleFile(const QString &path)
{
    return Model::JSONCoder::readObjectFile(path).value_or(QJsonObject());
}

// A folder made immutable (chattr +i) for the scope: even root cannot create files in it.
class ImmutableFolder final
{
public:
    // The constructor cannot report failure, so the outcome of chattr is kept and the caller must
    // ask ok() before relying on the block.
    explicit ImmutableFolder(QString path) : m_path(std::move(path))
    {
        m_ok = QProcess::execute(u"chattr"_s, {u"+i"_s, m_path}) == 0;
    }
    // Takes the flag off even when a failing check or a skip leaves the test early. Without that
    // the sandbox could not delete the folder.
    ~ImmutableFolder()
    {
        if (m_ok)
            QProcess::execute(u"chattr"_s, {u"-i"_s, m_path});
    }
    bool ok() const { return m_ok; }

private:
    QString m_path;
    // Stays false unless the flag was really set, which keeps the destructor from clearing a flag
    // this object did not set.
    bool m_ok = false;
};

// Every load must run without an unexpected warning, since init() makes those fail the test.
// Messages that belong to a case are announced with ignoreMessage before the load.
class TestFollowingLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // A library as older versions and mishaps leave it, loaded the way the store loads it.
    void fixtureLibrary()
    {
        FollowingSandbox sandbox;
        // A fixed start date. The offsets from it set both the order of the loaded articles,
        // newest first, and which record of a duplicate pair wins.
        const QDateTime t0(QDate(2023, 5, 1), QTime(12, 0), Qt::UTC);

        // A good site with every kind of article record that needs repair.
        const FollowingVorletRecord good = sampleSite(u"Good"_s);
        const QString goodFolder = writeSiteFolder(good);
        const FollowingArticleRecord plain = sampleArticle(u"/plain/"_s, t0.addDays(5));
        // Needs both repair steps: the gateway goes first, then /ipfs/ with the CID, which leaves
        // /gateway/.
        const FollowingArticleRecord oldGateway
            = sampleArticle(u"http://127.0.0.1:18123/ipfs/"_s + cidV0 + u"/gateway/"_s, t0.addDays(4));
        const FollowingArticleRecord ipfsPath = sampleArticle(u"/ipfs/"_s + cidV0 + u"/cid-path/"_s, t0.addDays(3));
        FollowingArticleRecord noSummary = sampleArticle(u"/no-summary/"_s, t0.addDays(2), u"# Heading\n\ntext"_s);
        // With no summary stored, loading has to make one from the Markdown content given above.
        noSummary.summary.reset();
        // Two records of one link: the newer is kept, and takes the older one's marks.
        const FollowingArticleRecord duplicateNew = sampleArticle(u"/dup/"_s, t0.addDays(1));
        FollowingArticleRecord duplicateOld = sampleArticle(u"/dup/"_s, t0);
        // Marks set on the older record alone, so finding them on the kept article proves they
        // were carried over.
        duplicateOld.read = t0.addDays(6);
        duplicateOld.article.starred = t0.addDays(7);
        duplicateOld.article.starType = Model::ArticleStarType::Heart;
        // An old-gateway link that becomes the link of another article is a duplicate too.
        const FollowingArticleRecord repairedDuplicate
            = sampleArticle(u"http://127.0.0.1:18150/plain/"_s, t0.addDays(-1));
        // Filled in the order of the list below, and the checks use these positions: 1 to 3 are
        // repaired records, 4 is the newer /dup/, 5 and 6 are the duplicates that get dropped.
        QString paths[7];
        int n = 0;
        for (const FollowingArticleRecord &record :
             {plain, oldGateway, ipfsPath, noSummary, duplicateNew, duplicateOld, repairedDuplicate})
            paths[n++] = writeArticle(goodFolder, record);
        QFile::copy(QFINDTESTDATA("data/avatar.png"), goodFolder + u"/avatar.png"_s);
        // Entries of "Articles" that are not article records are passed over.
        QFile hidden(goodFolder + u"/Articles/.DS_Store"_s);
        QVERIFY(hidden.open(QIODevice::WriteOnly));
        hidden.close();
        QFile notes(goodFolder + u"/Articles/notes.txt"_s);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();

        // A site whose "Articles" folder went missing.
        const FollowingVorletRecord bare = sampleSite(u"Bare"_s);
        const QString bareFolder = writeSiteFolder(bare);
        QVERIFY(QDir(bareFolder + u"/Articles"_s).removeRecursively());

        // A folder not named by a UUID, and one whose record holds another id.
        const QString root = FollowingVorletModel::followingRootPath();
        QVERIFY(QDir(root).mkpath(u"notes"_s));
        FollowingVorletRecord mismatched = sampleSite(u"Mismatched"_s);
        const QString mismatchedFolder = writeSiteFolder(mismatched);
        const QString otherName = Model::JSONCoder::encodeUuid(QUuid::createUuid());
        // The folder now has a valid UUID as its name, but the record inside still holds the old
        // id, so the name check passes and the comparison of the two fails.
        QVERIFY(QDir(root).rename(QFileInfo(mismatchedFolder).fileName(), otherName));

        // Announced ahead of the loop because the messages appear during the loads. Qt Test also
        // fails the test if an announced message does not come, so both refusals must really be
        // logged.
        QTest::ignoreMessage(QtCriticalMsg, "Unknown directory name notes");
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable(u"Mismatched directory name %1 with vorlet info %2"_s.arg(
                                 otherName, Model::JSONCoder::encodeUuid(mismatched.id))));
        // Keyed by site name, so the names come out sorted whatever order the folders are listed
        // in. A std::map can hold the move-only unique_ptr values.
        std::map<QString, std::unique_ptr<FollowingVorletModel>> loaded;
        for (const QFileInfo &entry : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Four folders are tried: Good and Bare load, while the two with bad names must be
            // refused with a PersistenceError.
            Result<std::unique_ptr<FollowingVorletModel>> site = FollowingVorletModel::load(entry.filePath());
            if (site)
                loaded[(*site)->name()] = std::move(*site);
            else
                QCOMPARE(site.error().kind, VorletError::PersistenceError);
        }
        QStringList names;
        for (const auto &[name, site] : loaded)
            names.append(name);
        // The inner parentheses keep the preprocessor from taking the comma in the braces as one
        // between macro arguments.
        QCOMPARE(names, (QStringList{u"Bare"_s, u"Good"_s}));

        const FollowingVorletModel &site = *loaded.at(u"Good"_s);
        QVERIFY(site.avatar() && !site.avatar()->isNull());
        QStringList links;
        for (const FollowingArticleModel *article : *site.articles())
            links.append(article->link());
        // Seven records give five articles, from day 5 down to day 1. The record repaired to
        // /plain/ is dated a day before the start, so the one from day 5 stays.
        QCOMPARE(links, (QStringList{u"/plain/"_s, u"/gateway/"_s, u"/cid-path/"_s, u"/no-summary/"_s, u"/dup/"_s}));
        const FollowingArticleModel *kept = site.articles()->at(4);
        // The kept article has the newer record's id with the older one's read time and heart, so
        // a duplicate can go without the reader losing marks.
        QCOMPARE(kept->id(), duplicateNew.article.id);
        QCOMPARE(kept->read(), duplicateOld.read);
        QCOMPARE(kept->article().starType, Model::ArticleStarType::Heart);

        // The files now hold the repaired forms; the dropped duplicates are gone.
        QCOMPARE(articleFile(paths[1]).value(u"link"_s).toString(), u"/gateway/"_s);
        QCOMPARE(articleFile(paths[2]).value(u"link"_s).toString(), u"/cid-path/"_s);
        QCOMPARE(articleFile(paths[3]).value(u"summary"_s).toString(), u"Heading text"_s);
        // The record was written without a read mark, so finding the key shows that the merged
        // marks were saved and not just held in memory.
        QVERIFY(articleFile(paths[4]).contains(u"read"_s));
        QVERIFY(!QFile::exists(paths[5]));
        QVERIFY(!QFile::exists(paths[6]));
        QVERIFY(QFile::exists(hidden.fileName()));

        // The bare site loads empty and has its folder again.
        QCOMPARE(loaded.at(u"Bare"_s)->articles()->size(), 0);
        QVERIFY(QFileInfo(bareFolder + u"/Articles"_s).isDir());

        // A second load finds nothing to repair and leaves every file as it is.
        QMap<QString, QByteArray> before;
        // Contents are compared byte by byte, so even a rewrite with equal values but another
        // layout would be noticed. The filter leaves out hidden files, which keeps .DS_Store out
        // of the snapshot, while notes.txt is in it.
        for (const QFileInfo &file : QDir(goodFolder + u"/Articles"_s).entryInfoList(QDir::Files))
            before.insert(file.fileName(), [&] { QFile f(file.filePath()); f.open(QIODevice::ReadOnly); return f.readAll(); }());
        const auto again = FollowingVorletModel::load(goodFolder);
        QVERIFY(again);
        QCOMPARE((*again)->articles()->size(), 5);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QFile f(goodFolder + u"/Articles/"_s + it.key());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), it.value());
        }
    }

    // One article whose repaired record cannot be written does not keep the site from loading.
    // A damaged article record is left out and noted for the store's alert; files that are no
    // record are not.
    void damagedRecordIsNoted()
    {
        FollowingSandbox sandbox;
        (void)LoadProblems::take();
        const QString folder = writeSiteFolder(sampleSite(u"Dented"_s));
        // Upper case without braces, the form in which the loader accepts a name as that of an
        // article record.
        const QString broken = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".json"_s;
        for (const QString &name : {broken, u"notes.txt"_s, u".DS_Store"_s}) {
            // All three files get the same cut-off JSON, so just the name can decide which one is
            // noted. The file object ends with each round, which closes the file and puts its
            // content on disk before the load.
            QFile file(folder + u"/Articles/"_s + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"id\": ");
        }
        const auto site = FollowingVorletModel::load(folder);
        QVERIFY(site);
        QCOMPARE((*site)->articles()->size(), 0);
        const QStringList noted = LoadProblems::take();
        QCOMPARE(noted.size(), 1);
        // The note must name both the file and the site, so that the alert can tell the user where
        // the damage is.
        QVERIFY2(noted.first().contains(broken) && noted.first().contains(u"Dented"_s), qPrintable(noted.first()));
    }

    // The link needs repair but cannot be saved. The model still shows /post/, and the file keeps
    // its old bytes, so the same repair is due again at the next load.
    void unwritableRepair()
    {
        FollowingSandbox sandbox;
        const FollowingVorletRecord record = sampleSite();
        const QString folder = writeSiteFolder(record);
        const QString path = writeArticle(folder, sampleArticle(u"/ipfs/"_s + cidV0 + u"/post/"_s,
                                                               QDateTime::currentDateTimeUtc()));
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        // Set after the record is written, since nothing can be created in the folder from here
        // on. Declared after the sandbox, it is destroyed first and the folder can be removed
        // again.
        ImmutableFolder frozen(folder + u"/Articles"_s);
        if (!frozen.ok())
            QSKIP("chattr cannot make the folder immutable here");
        // This warning is expected; without the announcement the rule set in init() would fail the
        // test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Could not write the repaired article"_s));
        const auto site = FollowingVorletModel::load(folder);
        QVERIFY(site);
        QCOMPARE((*site)->articles()->size(), 1);
        QCOMPARE((*site)->articles()->first()->link(), u"/post/"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Three ways to lose the site's own record: no file, JSON that breaks off inside a string, and
    // valid JSON whose vorletType is outside the known kinds.
    void unreadableRecord_data()
    {
        QTest::addColumn<QByteArray>("record"); // empty: no file
        QTest::newRow("missing-record") << QByteArray();
        QTest::newRow("truncated-record") << QByteArray("{\"id\": \"");
        QTest::newRow("kind-out-of-range") << QByteArray("{\"vorletType\": 9}");
    }
    void unreadableRecord()
    {
        QFETCH(QByteArray, record);
        FollowingSandbox sandbox;
        const QString folder = writeSiteFolder(sampleSite());
        QFile file(folder + u"/vorlet.json"_s);
        if (record.isEmpty()) {
            QVERIFY(file.remove());
        } else {
            // Opening for writing empties the good record that writeSiteFolder made, so the file
            // holds the row's bytes alone.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(record);
            file.close();
        }
        // A refused site must stay on disk: the articles may still be good even when the site's
        // record is not.
        QVERIFY(!FollowingVorletModel::load(folder));
        QVERIFY(QFileInfo::exists(folder + u"/Articles"_s)); // nothing removed
    }
};

// Runs without a window system; the avatar check above works on image data and needs no screen.
QTEST_GUILESS_MAIN(TestFollowingLoader)
#include "tst_followingloader.moc"
