#include "apiclient.h"
#include "processmargin.h"

#include <model/jsoncoder.h>
#include <model/myarticlerecord.h>
#include <sitebuild/leftovers.h>

#include <QDateTime>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <csignal>

using namespace Qt::StringLiterals;

// The application tried as a new user would and ended at random moments: killed or signalled
// during a rebuild, a send, a delete or its start, with a record or two damaged in between. After
// each next start no page of the site's public folder is empty or stale (every post the site
// lists has its page with its text, no page names a deleted post, no tag page lists a tag no
// post has) once the start's own work is done, and the library holds no temporary or spare file
// of a process that ended. The moments come from a fixed seed, so a failure can be replayed.
class TestRandomEnds final : public QObject
{
    Q_OBJECT

private:
    static constexpr int posts = 150;
    static constexpr int rounds = 12;

    ApiClient::SiteHome m_home;
    QRandomGenerator m_random{20261225};
    QSet<QString> m_damaged; // ids of the records damaged on purpose
    QHash<QString, QString> m_tagOf; // the tag each written post has of its own

    QString library() const { return m_home.library(); }
    QString articles() const { return m_home.articles(); }
    QString publicFolder() const { return m_home.publicFolder(); }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The records that read, by post id.
    QHash<QString, Vorlet::Model::MyArticleRecord> readableRecords() const
    {
        QHash<QString, Vorlet::Model::MyArticleRecord> found;
        for (const QString &name : QDir(articles()).entryList({u"*.json"_s}, QDir::Files)) {
            const Vorlet::Result<Vorlet::Model::MyArticleRecord> record =
                Vorlet::Model::loadMyArticleRecord(articles() + u'/' + name);
            if (record && Vorlet::Model::JSONCoder::encodeUuid(record->article.id) + u".json"_s == name)
                found.insert(name.chopped(5), *record);
        }
        return found;
    }

    void writePosts()
    {
        const QDateTime first(QDate(2024, 3, 1), QTime(7, 0), QTimeZone::utc());
        for (int i = 0; i < posts; ++i) {
            Vorlet::Model::MyArticleRecord record;
            record.article.id = QUuid::createUuid();
            record.article.title = u"Tide %1"_s.arg(i);
            record.article.content = u"Tide %1 turned at the harbour wall."_s.arg(i);
            record.article.created = first.addSecs(qint64(i) * 3600);
            const QString id = Vorlet::Model::JSONCoder::encodeUuid(record.article.id);
            record.own.link = u'/' + id + u'/';
            record.own.tags = Vorlet::Model::StringMap{{u"harbour"_s, u"Harbour"_s}, {u"tide-%1"_s.arg(i), u"Tide %1"_s.arg(i)}};
            QVERIFY(Vorlet::Model::saveMyArticleRecord(record, articles() + u'/' + id + u".json"_s));
            m_tagOf.insert(id, u"tide-%1"_s.arg(i));
            QVERIFY(QDir().mkpath(publicFolder() + u'/' + id)); // as the post's composition makes it
        }
    }

    // Asks for a change without waiting for its answer; gives the connection.
    std::unique_ptr<QTcpSocket> ask(const QByteArray &method, const QByteArray &path, const QByteArray &body = {})
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, quint16(m_home.port));
        if (!socket->waitForConnected(5000))
            return socket;
        socket->write(ApiClient::requestHead(method, path, body.isEmpty() ? QByteArray() : "multipart/form-data; boundary=b",
                                             body.size())
                      + body);
        socket->waitForBytesWritten(5000);
        return socket;
    }

    // Cuts one record in half, or puts another post's record in its place.
    void damageARecord()
    {
        QStringList names = QDir(articles()).entryList({u"*.json"_s}, QDir::Files);
        names.removeIf([&](const QString &name) { return m_damaged.contains(name.chopped(5)); });
        if (names.size() < 2)
            return;
        const QString victim = names.at(m_random.bounded(int(names.size())));
        const QString path = articles() + u'/' + victim;
        const QByteArray bytes = fileBytes(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (m_random.bounded(2) == 0) {
            file.write(bytes.left(bytes.size() / 2));
        } else {
            const QString other = names.at((names.indexOf(victim) + 1) % names.size());
            file.write(fileBytes(articles() + u'/' + other));
        }
        m_damaged.insert(victim.chopped(5));
        qInfo("damaged the record %s", qPrintable(victim));
    }

    // What the public folder holds matches the library.
    void checkThePublicFolder()
    {
        const QHash<QString, Vorlet::Model::MyArticleRecord> readable = readableRecords();
        QSet<QString> recorded; // every post with a record, whether it reads or not
        for (const QString &name : QDir(articles()).entryList({u"*.json"_s}, QDir::Files))
            recorded.insert(name.chopped(5));
        QSet<QString> tags{u"harbour"_s}; // of the posts with a record, damaged or not
        for (const QString &id : recorded) {
            if (m_tagOf.contains(id))
                tags.insert(m_tagOf.value(id));
        }
        // Every post that reads has its page, with its text.
        for (auto it = readable.cbegin(); it != readable.cend(); ++it) {
            const QByteArray page = fileBytes(publicFolder() + u'/' + it.key() + u"/index.html"_s);
            QVERIFY2(!page.isEmpty(), qPrintable(u"no page of "_s + it.value().article.title));
            QVERIFY2(page.contains(it.value().article.content.toUtf8()), qPrintable(u"the page lacks the text of "_s + it.value().article.title));
        }
        // The site's pages name no post without a record, and no tag no post has.
        static const QRegularExpression postId(u"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"_s);
        for (const QString &name : QDir(publicFolder()).entryList({u"*.html"_s, u"vorlet.json"_s}, QDir::Files)) {
            const QString text = QString::fromUtf8(fileBytes(publicFolder() + u'/' + name));
            QVERIFY2(!text.isEmpty(), qPrintable(name + u" is empty"_s));
            for (const QRegularExpressionMatch &match : postId.globalMatch(text)) {
                if (match.captured() != m_home.site)
                    QVERIFY2(recorded.contains(match.captured()), qPrintable(name + u" names the deleted post "_s + match.captured()));
            }
            static const QStringList sitePages{u"index"_s, u"tags"_s, u"archive"_s, u"vorlet"_s};
            const QString page = name.section(u'.', 0, 0);
            if (!sitePages.contains(page) && !QRegularExpression(u"^page[0-9]+$"_s).match(page).hasMatch())
                QVERIFY2(tags.contains(page), qPrintable(u"the page of a tag no post has: "_s + name));
        }
        // No temporary of an ended process, nor a spare page file of one.
        QDirIterator it(library(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (const std::optional<qint64> owner = Vorlet::Render::Leftovers::temporaryFileOwner(it.fileName()))
                QVERIFY2(Vorlet::Render::Leftovers::processRuns(*owner), qPrintable(u"a temporary is left: "_s + path));
            if (it.fileInfo().dir().dirName() == u".PageSpares"_s) {
                const qint64 owner = it.fileName().section(u'-', 0, 0).toLongLong();
                QVERIFY2(Vorlet::Render::Leftovers::processRuns(owner), qPrintable(u"a spare page file is left: "_s + path));
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet")));
        m_home.make("Harbour");
        if (QTest::currentTestFailed())
            return;
        writePosts();
        // The posts' pages, through the site's rebuild.
        QProcess built;
        const qint64 node = m_home.start(built);
        QVERIFY(node);
        const QByteArray rebuilt = ApiClient::request(m_home.port, "POST", "/v0/vorlets/my/" + m_home.site.toLatin1(),
                                                      "multipart/form-data; boundary=b",
                                                      ApiClient::multipart("b", {{"about", {}, "Tides and boats."}}));
        QVERIFY2(rebuilt.contains(" 200 "), QByteArray(rebuilt + '\n' + m_home.logTail()).constData());
        QVERIFY(m_home.waitSettled());
        checkThePublicFolder();
        m_home.end(built, node, SIGTERM);
    }

    void endsAtRandomMoments()
    {
        for (int round = 0; round < rounds; ++round) {
            QProcess app;
            const qint64 node = m_home.start(app);
            QVERIFY(node);
            const QStringList ids = readableRecords().keys();
            std::unique_ptr<QTcpSocket> asked;
            const char *what = "the start";
            switch (m_random.bounded(4)) {
            case 0:
                what = "a rebuild";
                asked = ask("POST", "/v0/vorlets/my/" + m_home.site.toLatin1(),
                            ApiClient::multipart("b", {{"about", {}, "Tides, round " + QByteArray::number(round)}}));
                break;
            case 1:
                what = "a send";
                asked = ask("POST", "/v0/vorlets/my/" + m_home.site.toLatin1() + "/articles",
                            ApiClient::multipart("b", {{"title", {}, "Round " + QByteArray::number(round)},
                                                       {"content", {}, "Sent in round " + QByteArray::number(round) + "."}}));
                break;
            case 2:
                what = "a delete";
                asked = ask("DELETE", "/v0/vorlets/my/" + m_home.site.toLatin1() + "/articles/"
                                          + ids.at(m_random.bounded(int(ids.size()))).toLatin1());
                break;
            default:
                break;
            }
            const int afterMs = m_random.bounded(1200);
            const int signal = m_random.bounded(2) == 0 ? SIGKILL : SIGTERM;
            qInfo("round %d: %s ended by %s after %d ms", round, what, signal == SIGKILL ? "SIGKILL" : "SIGTERM", afterMs);
            QTest::qWait(afterMs);
            m_home.end(app, node, signal);
            if (m_random.bounded(3) == 0)
                damageARecord();

            // The next start puts right what the end cut off, then the folder is checked.
            QProcess next;
            const qint64 nextNode = m_home.start(next);
            QVERIFY2(nextNode, m_home.logTail().constData());
            QVERIFY2(m_home.waitSettled(), m_home.logTail().constData());
            checkThePublicFolder();
            if (QTest::currentTestFailed())
                return;
            m_home.end(next, nextNode, SIGTERM);
        }
    }
};

QTEST_GUILESS_MAIN(TestRandomEnds)
#include "tst_randomends.moc"
