// The local API end to end with curl as the client: the server's lifecycle and relaunches, the
// Basic check, the method and origin rules and the body caps, the site routes against the real
// store, node and site build, and the public files of a site.

#include "apifixture.h"
#include "../rendermedia/stdoutcapture.h"
#include "ipfsnode/rawconnection.h"

#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>

#include <QBuffer>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace ApiFixture;

namespace {

// What the server sends until the head of its reply is complete, or `timeoutMs` runs out.
QByteArray receiveHead(RawConnection &connection, int timeoutMs)
{
    // Holds the bytes received so far, since a reply head may arrive in several pieces. The loop
    // ends at the blank line that closes an HTTP head. When the time runs out the partial text is
    // returned, so the caller's own check fails and can print what did arrive. The clock is looked
    // at between two receives, so the wait can overrun by one of them.
    QByteArray reply;
    QElapsedTimer elapsed;
    elapsed.start();
    while (!reply.contains("\r\n\r\n") && elapsed.elapsed() < timeoutMs)
        reply += connection.receiveAll(50);
    return reply;
}

} // namespace

// Runs the tests against one shared session: one library, one node and one server live from
// initTestCase to cleanupTestCase. Qt Test calls the slots in the order they are declared, and
// that order matters here. The first test leaves the server running for those after it, and
// siteLifecycle counts on an empty store, so a test placed before it must not leave a site behind.
class TestVorletAPI final : public QObject
{
    Q_OBJECT

private:
    // Declared first so that it is destroyed last: the library, the node and the session have
    // files or settings below this folder, and members go in reverse order.
    QTemporaryDir m_home;
    std::unique_ptr<LibrarySandbox> m_library;
    std::shared_ptr<CommandLineNode> m_node;
    std::unique_ptr<Session> m_session;

    // Valid from the moment initTestCase has built the session until cleanupTestCase resets it. It
    // is a plain dereference, so a call outside that span is undefined behaviour.
    Session &s() { return *m_session; }

    // A site made through the API; gives its id.
    QString createSite(const QString &name)
    {
        // With -F curl sends a multipart form and switches to POST by itself, which is why no
        // method is named. A failed creation is printed as a warning because QVERIFY expands to a
        // bare return and does not compile in a method that returns a value.
        const CurlReply reply = s().curl(s().auth() + QStringList{u"-F"_s, u"name="_s + name, u"%URL%/v0/vorlets/my"_s});
        const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
        if (reply.status != 200 || answer.value(u"status"_s) != u"Successful"_s)
            qWarning("create failed: %d %s", reply.status, reply.body.constData());
        // A change in the list of sites can reach sitesHandedOver, which the session ties to
        // relaunchServer. With port 0 a relaunch may come up on another port, so the next request
        // has to wait until the queue is empty and then read the port afresh.
        s().helper->waitForRelaunches();
        return answer.value(u"description"_s).toString();
    }

    // Replaces the file if it exists, since WriteOnly truncates. A failed QVERIFY in here leaves
    // this helper and marks the test as failed, but the calling test goes on with its next line.
    // The bytes are flushed when the QFile goes out of scope, so they are on disk once the call
    // returns.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private Q_SLOTS:
    // Builds the environment from the outside in: paths, library, template, node, settings,
    // session, passcode. Each step reads what an earlier one set up, so the order has to stay.
    void initTestCase()
    {
        // The environment comes first, because Qt and the code under test derive their data and
        // settings paths from it. Set later, some paths could already point into the real home of
        // whoever runs the tests.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + u"/share"_s).toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        StoreFixture::startTestCase();
        m_library = std::make_unique<LibrarySandbox>();
        // The build hooks load a template from the library's Templates folder by name, so "Plain"
        // has to be on disk there before the first site is built.
        QVERIFY(installPlainTemplate(m_library->root()));
        m_node = std::make_shared<CommandLineNode>();
        QVERIFY(m_node->start());
        // Switched off before the session exists: its constructor hands the sites over, and that
        // already asks the helper for a relaunch. With the API disabled the relaunch opens no port
        // while there is still no passcode saved.
        setApiSettings(false, u"0"_s);
        // Small limits keep the tests for them cheap: a body may have 1 << 20 = 1,048,576 bytes
        // and a form 8 parts. requestRules goes over them with a 2 MiB file and with nine parts,
        // and articleLifecycle sends exactly eight.
        m_session = std::make_unique<Session>(m_node, Api::ApiLimits{size_t(1) << 20, 8});
        QVERIFY(StoreFixture::waitLoaded(*s().store));
        // The passcode is kept twice: the session's copy is what auth() gives to curl, the saved
        // one is what the helper holds against it. Both must come from the same generate() call,
        // or the requests sent with auth() would be answered 401.
        s().passcode = Api::ApiPasscode::generate();
        QVERIFY(s().helper->passcode().save(s().passcode).has_value());
    }

    void cleanupTestCase()
    {
        // The session goes before the node because its site work holds a share of the node and may
        // use it until it is torn down. Resetting m_node afterwards gives up the fixture's own
        // share.
        m_session.reset();
        m_node.reset();
    }

    void switchedOffNothingListens()
    {
        // Port "0" lets the system choose a free port, so test runs side by side do not collide.
        // The number is known only after the relaunch, through helper->port().
        setApiSettings(true, u"0"_s);
        QVERIFY(s().relaunch());
        // Kept in a variable because the check after the switch-off must knock on the port that
        // was open before. That is also why it calls the free curl function with a port, not the
        // session's method, which asks the helper for the current one.
        const int port = s().helper->port();
        QVERIFY(port > 0);
        QCOMPARE(s().curl(s().auth() + QStringList{u"%URL%/v0/ping"_s}).body, "pong"_ba);

        setApiSettings(false, u"0"_s);
        QVERIFY(s().relaunch());
        QVERIFY(!s().helper->isRunning());
        QCOMPARE(curl({u"%URL%/v0/ping"_s}, port).exitCode, 7); // connection refused

        // A bad port stops nothing from relaunching later: every relaunch runs.
        setApiSettings(true, u"70000"_s);
        // relaunch() tells that the queue was worked off, not that a server is listening: with
        // port 70000, above the highest TCP port of 65535, it still returns true and isRunning()
        // is what shows the refusal.
        QVERIFY(s().relaunch());
        QVERIFY(!s().helper->isRunning());
        setApiSettings(true, u"0"_s);
        for (int i = 0; i < 5; ++i)
            s().helper->relaunchServer();
        QVERIFY(s().helper->waitForRelaunches());
        QVERIFY(s().helper->isRunning());

        // The quit's stop runs after the relaunches asked before it: none starts the server again.
        for (int i = 0; i < 3; ++i)
            s().helper->relaunchServer();
        s().helper->stopServerLater();
        QVERIFY(s().helper->waitForRelaunches());
        QVERIFY(!s().helper->isRunning());
        // Shows that stopServerLater is no lasting ban on starting, and leaves the server up for
        // the tests that follow, which do not start it themselves.
        QVERIFY(s().relaunch());
        QVERIFY(s().helper->isRunning());
    }

    // In these rows -1 means that the text is refused. The row with the text "-1" therefore
    // expects an error as well, not a port of that value.
    void portText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("plain") << u"8086"_s << 8086;
        QTest::newRow("plus-sign") << u"+8086"_s << 8086;
        QTest::newRow("zero") << u"0"_s << 0;
        QTest::newRow("leading-blank") << u" 8086"_s << -1;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("letter") << u"80a6"_s << -1;
        QTest::newRow("negative") << u"-1"_s << -1;
        QTest::newRow("too-large") << u"70000"_s << -1;
    }
    void portText()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        const Result<int> parsed = Api::parseApiPort(text);
        // The condition asks whether the result holds a value, not whether the port is nonzero. So
        // "0" gives 0 and passes as a port, while " 8086" with its leading blank gives -1.
        QCOMPARE(parsed ? *parsed : -1, port);
        if (!parsed)
            QCOMPARE(parsed.error().kind, VorletError::PublicAPIError);
    }

    // The rows pin down how strictly the header is read: its name matches in any case and the
    // scheme may be left out, but a scheme that is there has to be spelled "Basic " with a capital
    // letter.
    void credentials_data()
    {
        QTest::addColumn<QString>("name");   // of the header; empty: no header
        QTest::addColumn<QString>("scheme"); // before the Base64 text
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("rightPasscode");
        QTest::addColumn<int>("status");
        QTest::newRow("right") << u"Authorization"_s << u"Basic "_s << u"Vorlet"_s << true << 200;
        QTest::newRow("name-in-capitals") << u"AUTHORIZATION"_s << u"Basic "_s << u"Vorlet"_s << true << 200;
        QTest::newRow("bare-base64") << u"Authorization"_s << QString() << u"Vorlet"_s << true << 200;
        QTest::newRow("scheme-lower-case") << u"Authorization"_s << u"basic "_s << u"Vorlet"_s << true << 401;
        QTest::newRow("wrong-passcode") << u"Authorization"_s << u"Basic "_s << u"Vorlet"_s << false << 401;
        QTest::newRow("wrong-user") << u"Authorization"_s << u"Basic "_s << u"Other"_s << true << 401;
        QTest::newRow("no-header") << QString() << QString() << QString() << true << 401;
    }
    void credentials()
    {
        QFETCH(QString, name);
        QFETCH(QString, scheme);
        QFETCH(QString, user);
        QFETCH(bool, rightPasscode);
        QFETCH(int, status);
        QStringList arguments;
        // The header is written by hand because curl's -u would always send the usual spelling,
        // and the rows need other names, schemes and users. For the user "Vorlet" and the wrong
        // passcode "nope" the pair is "Vorlet:nope" and the header ends in "Basic
        // Vm9ybGV0Om5vcGU=".
        if (!name.isEmpty()) {
            const QString pair = user + u':' + (rightPasscode ? s().passcode : u"nope"_s);
            arguments << u"-H"_s << name + u": "_s + scheme + QString::fromLatin1(pair.toUtf8().toBase64());
        }
        const CurlReply reply = s().curl(arguments + QStringList{u"%URL%/v0/ping"_s});
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, status == 200 ? "pong"_ba : QByteArray());
        if (status == 200)
            QCOMPARE(reply.headers.value("content-type"), "text/plain"_ba);
        // Nothing after the scheme, or no Base64 at all, never passes.
        for (const QString &value : {u"Basic "_s, u"Basic ***"_s})
            QCOMPARE(s().curl({u"-H"_s, u"Authorization: "_s + value, u"%URL%/v0/ping"_s}).status, 401);
    }

    void requestRules_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("withCredentials");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray emptyError = R"({"description":"","status":"Error"})";
        // The method is judged before the credentials: DELETE on the list is answered with 400
        // both without and with them, where a missing passcode alone would give 401. The publish
        // row does the same with a GET.
        QTest::newRow("delete-on-list-without-credentials") << QStringList{u"-X"_s, u"DELETE"_s, u"%URL%/v0/vorlets/my"_s} << false << 400 << emptyError;
        QTest::newRow("delete-on-list-with-credentials") << QStringList{u"-X"_s, u"DELETE"_s, u"%URL%/v0/vorlets/my"_s} << true << 400 << emptyError;
        QTest::newRow("get-on-publish") << QStringList{u"%URL%/v0/vorlets/my/00000000-0000-0000-0000-000000000000/publish"_s} << false << 400 << emptyError;
        QTest::newRow("unknown-path") << QStringList{u"%URL%/v0/nothing"_s} << true << 404 << QByteArray();
        QTest::newRow("unknown-site") << QStringList{u"%URL%/v0/vorlets/my/0A0B0C0D-0000-0000-0000-000000000000"_s} << true << 404 << QByteArray();
        QTest::newRow("site-id-no-uuid") << QStringList{u"%URL%/v0/vorlets/my/not-an-id"_s} << true << 404 << QByteArray();
        // The node's identity is given out without credentials. The text is the one the session's
        // nodeInfo.id hook returns, so this row does not depend on the real node.
        QTest::newRow("node-id-without-credentials") << QStringList{u"-X"_s, u"POST"_s, u"%URL%/v0/id"_s} << false << 200 << "12D3KooWTestNodeIdentity"_ba;
        // The session's serverInfo hook returns an empty optional, which stands for a node that
        // has not answered yet. The route needs no credentials, so the reply is a 400 with a
        // reason and not a 401.
        QTest::newRow("info-before-the-node-answered") << QStringList{u"%URL%/v0/info"_s} << false << 400
                                                       << R"({"description":"ServerInfo not available.","status":"Error"})"_ba;
        // The right credentials do not help here: a browser sends stored credentials along with
        // requests that a foreign page starts, so requests that change something are also judged
        // by their Origin and Sec-Fetch-Site headers.
        QTest::newRow("foreign-origin") << QStringList{u"-H"_s, u"Origin: http://evil.example"_s, u"-F"_s, u"name=X"_s, u"%URL%/v0/vorlets/my"_s} << true << 403 << QByteArray();
        QTest::newRow("cross-site-fetch") << QStringList{u"-H"_s, u"Sec-Fetch-Site: cross-site"_s, u"-X"_s, u"DELETE"_s, u"%URL%/v0/vorlets/my/0A0B0C0D-0000-0000-0000-000000000000"_s} << true << 403 << QByteArray();
        QTest::newRow("body-over-cap") << QStringList{u"-H"_s, u"Content-Type: application/octet-stream"_s, u"--data-binary"_s, u"@%BIG%"_s, u"%URL%/v0/vorlets/my"_s} << true << 413 << QByteArray();
        // Nine tiny parts against a limit of eight. The body stays far below 1 MiB, so the 413 can
        // come only from the count of parts.
        QTest::newRow("too-many-parts") << QStringList{u"-F"_s, u"a=1"_s, u"-F"_s, u"a=2"_s, u"-F"_s, u"a=3"_s, u"-F"_s, u"a=4"_s, u"-F"_s, u"a=5"_s,
                                                       u"-F"_s, u"a=6"_s, u"-F"_s, u"a=7"_s, u"-F"_s, u"a=8"_s, u"-F"_s, u"a=9"_s, u"%URL%/v0/vorlets/my"_s}
                                        << true << 413 << QByteArray();
        // The value is a single blank, so the row shows that a name is trimmed before it is tested
        // for being empty.
        QTest::newRow("empty-name") << QStringList{u"-F"_s, u"name= "_s, u"%URL%/v0/vorlets/my"_s} << true << 400
                                    << R"({"description":"'name' is empty.","status":"Error"})"_ba;
    }
    void requestRules()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withCredentials);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const QString big = m_home.path() + u"/big.bin"_s;
        // 2 << 20 is 2,097,152 bytes, twice the session's cap. The file is made by the first row
        // that runs and used again by the others, and it goes away with m_home.
        if (!QFile::exists(big))
            writeFile(big, QByteArray(2 << 20, 'x'));
        arguments.replaceInStrings(u"%BIG%"_s, big);
        const CurlReply reply = s().curl((withCredentials ? s().auth() : QStringList()) + arguments);
        QCOMPARE(reply.status, status);
        // Comparing parsed documents makes the order of keys and the spacing irrelevant. Two
        // bodies that are not JSON both parse to a null document and count as equal here, so the
        // next check compares the raw bytes for replies that are not an object.
        QCOMPARE(QJsonDocument::fromJson(reply.body), QJsonDocument::fromJson(body));
        if (!reply.body.startsWith('{'))
            QCOMPARE(reply.body, body);
    }

    // A protected route asked without the right credentials is refused from its head: the
    // announced body is neither waited for nor read, however it is framed.
    void refusedBeforeTheBody_data()
    {
        // The heads end in a blank line and announce a body that is hardly sent: 524,288,000 bytes
        // are 500 MiB, the chunked row sends no chunk, and the multipart row stops after its first
        // boundary. A server that waited for the body would run into the test's timeout.
        QTest::addColumn<QByteArray>("head");
        const QByteArray start = "POST /v0/vorlets/my HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        const QByteArray huge = "Content-Length: 524288000\r\n";
        QTest::newRow("length") << QByteArray(start + huge + "\r\n");
        QTest::newRow("chunked") << QByteArray(start + "Transfer-Encoding: chunked\r\n\r\n");
        QTest::newRow("multipart") << QByteArray(start + "Content-Type: multipart/form-data; boundary=b\r\n" + huge + "\r\n--b\r\n");
        QTest::newRow("wrong-passcode") << QByteArray(start + "Authorization: Basic " + "Vorlet:nope"_ba.toBase64() + "\r\n" + huge + "\r\n");
    }
    void refusedBeforeTheBody()
    {
        QFETCH(QByteArray, head);
        // A raw connection is used because curl would go on to send a body that fits the head.
        // Here the client falls silent after the head, so a reply within three seconds must have
        // been decided from the head alone.
        RawConnection connection(s().helper->port());
        QVERIFY(connection.send(head));
        const QByteArray reply = receiveHead(connection, 3000);
        QVERIFY2(reply.startsWith("HTTP/1.1 401 "), reply.constData());
        // The connection has to be closed after such a refusal. If it were kept alive, the unread
        // body would be taken for the start of the next request.
        QVERIFY(reply.contains("Connection: close\r\n"));
    }

    void siteLifecycle()
    {
        // Create: the reply carries the new id; the site is in the store, first, and on disk.
        const QString id = createSite(u"Test"_s);
        QVERIFY(!id.isEmpty());
        QCOMPARE(s().store->myVorlets().value(0)->idString(), id);
        QVERIFY(QFile::exists(Model::MyVorletModel::myRootPath() + u'/' + id + u"/vorlet.json"_s));
        QVERIFY(QFile::exists(Model::MyVorletModel::publicRootPath() + u'/' + id + u"/index.html"_s));

        CurlReply reply = s().curl(s().auth() + QStringList{u"%URL%/v0/vorlets/my"_s});
        QCOMPARE(reply.status, 200);
        const QJsonArray list = QJsonDocument::fromJson(reply.body).array();
        // Exactly one site is expected, so this relies on the tests before it having left none in
        // the store.
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0][u"name"_s].toString(), u"Test"_s);
        QCOMPARE(list[0][u"templateName"_s].toString(), u"Plain"_s);
        // The id is sent in lower case and comes back in its stored spelling: the lookup goes by
        // the UUID's value, not by its text. The public file routes differ, as publicFiles shows.
        reply = s().curl(s().auth() + QStringList{u"%URL%/v0/vorlets/my/"_s + id.toLower()});
        QCOMPARE(QJsonDocument::fromJson(reply.body)[u"id"_s].toString(), id);

        // Change: only what is sent; a template is matched to its own name.
        reply = s().curl(s().auth() + QStringList{u"-F"_s, u"about=New about"_s, u"-F"_s, u"template=plain"_s,
                                                  u"%URL%/v0/vorlets/my/"_s + id});
        QCOMPARE(reply.status, 200);
        Model::MyVorletModel *site = s().store->myVorlets().value(0);
        QCOMPARE(site->record().about, u"New about"_s);
        QCOMPARE(site->record().name, u"Test"_s);
        QCOMPARE(site->record().templateName, u"Plain"_s);
        // The publish may be recorded a little after the reply is out, so the count is polled
        // while the event loop runs. The hook appends the site's id once per publish, and the same
        // list goes on counting below: one for this change, two after the explicit publish.
        QTRY_COMPARE(s().published.count(site->id()), 1);

        // An unknown template is refused and changes nothing.
        reply = s().curl(s().auth() + QStringList{u"-F"_s, u"name=Renamed"_s, u"-F"_s, u"template=Nope"_s,
                                                  u"%URL%/v0/vorlets/my/"_s + id});
        QCOMPARE(reply.status, 400);
        // The form also carried a valid new name, so the unchanged name shows that the fields are
        // checked together before the first one is applied.
        QCOMPARE(site->record().name, u"Test"_s);

        // Publish starts the network publish and says so.
        reply = s().curl(s().auth() + QStringList{u"-X"_s, u"POST"_s, u"%URL%/v0/vorlets/my/"_s + id + u"/publish"_s});
        QCOMPARE(reply.status, 200);
        QTRY_COMPARE(s().published.count(site->id()), 2);

        // Delete: gone from the store and the disk, then 404.
        reply = s().curl(s().auth() + QStringList{u"-X"_s, u"DELETE"_s, u"%URL%/v0/vorlets/my/"_s + id});
        QCOMPARE(reply.status, 200);
        QVERIFY(s().store->myVorlets().isEmpty());
        QVERIFY(!QFile::exists(Model::MyVorletModel::myRootPath() + u'/' + id));
        // The deletion changes the list of sites too, so a relaunch may still be queued. Without
        // the wait the last request could meet a server that is just going down and get no status
        // at all.
        s().helper->waitForRelaunches();
        QCOMPARE(s().curl(s().auth() + QStringList{u"%URL%/v0/vorlets/my/"_s + id}).status, 404);
    }

    // A site's build through the API is the menu's Rebuild: every post on parallel workers, then
    // the site's pages. A post that does not build makes the request fail with its reason, and
    // the site is not published until a build goes through.
    void siteBuildIsTheRebuild()
    {
        // Makes one of three posts impossible to write, asks for a change of the site, and checks
        // the error, the log and the missing publish. Then it clears the obstacle and asks again.
        const QString id = createSite(u"Ledger"_s);
        const QString articles = u"%URL%/v0/vorlets/my/"_s + id + u"/articles"_s;
        QStringList ids;
        for (const QString &title : {u"Dawn"_s, u"Noon"_s, u"Dusk"_s}) {
            const CurlReply reply = s().curl(s().auth() + QStringList{u"-F"_s, u"title="_s + title, u"-F"_s,
                                                                      u"content=The *light* at "_s + title, articles});
            QCOMPARE(reply.status, 200);
            ids.append(QJsonDocument::fromJson(reply.body)[u"description"_s].toString());
        }
        Model::MyVorletModel *site = s().store->myVorlets().value(0);
        QCOMPARE(site->idString(), id);
        const QString page = Model::MyVorletModel::publicRootPath() + u'/' + id + u'/' + ids.at(1) + u"/index.html"_s;
        // A folder now stands where the page file belongs. Opening a folder for writing fails for
        // any user, whereas a file without write permission would still open for root. ids.at(1)
        // is the second title, "Noon", which the error text below must name.
        QVERIFY(QFile::remove(page));
        QVERIFY(QDir().mkpath(page)); // the page of "Noon" cannot be written
        // Making the posts may have published the site already, so the checks below compare with
        // this number and not with zero.
        const qsizetype publishedBefore = s().published.count(site->id());

        // The capture must exist before the request, as the timing line is printed during the
        // build. Exactly one such line shows that the posts and pages went through one common
        // rebuild, and that it is printed for a failed build as well.
        StdoutCapture capture;
        CurlReply reply = s().curl(s().auth() + QStringList{u"-F"_s, u"about=Changed"_s, u"%URL%/v0/vorlets/my/"_s + id});
        QVERIFY(reply.status >= 400);
        const QString description = QJsonDocument::fromJson(reply.body)[u"description"_s].toString();
        QVERIFY2(description.startsWith(u"1 of 3 posts failed to build: \u201CNoon\u201D: Could not write the file"_s),
                 qPrintable(description));
        const QStringList lines = capture.lines();
        QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                               [](const QString &line) { return line.startsWith(u"Rebuild vorlet: Ledger took "_s); }),
                 1);
        // That something does not happen cannot be polled for, so the event loop gets 100 ms in
        // which a wrongly started publish would show up in the list.
        QTest::qWait(100);
        QCOMPARE(s().published.count(site->id()), publishedBefore);

        QVERIFY(QDir(page).removeRecursively());
        reply = s().curl(s().auth() + QStringList{u"-F"_s, u"about=Mended"_s, u"%URL%/v0/vorlets/my/"_s + id});
        QCOMPARE(reply.status, 200);
        QVERIFY(QFile::exists(page));
        // One more than before, not two: the publish left out after the failed build is not made
        // up for later.
        QTRY_COMPARE(s().published.count(site->id()), publishedBefore + 1);
        s().helper->waitForRelaunches();
    }

    // A publish takes its turn among the site's API work and keeps it while it runs: it starts
    // after a change in progress, and a deletion asked for meanwhile waits for its end.
    void publishTakesTheSiteTurn()
    {
        using namespace std::chrono_literals;
        // The publish hook is swapped for one that runs until the test lets it end. Its start and
        // end and the site's removal are noted in one list, so the order of the entries is the
        // proof.
        const QUuid id(createSite(u"Turns"_s));
        QVERIFY(!id.isNull());
        bool open = false;
        QStringList events;
        auto &publish = s().store->services().publish;
        const auto previous = publish;
        publish = [&open, &events](Vorlet::Store::VorletStore &, Model::MyVorletModel *) {
            // The coroutine itself captures nothing and gets pointers as parameters. Parameters
            // are copied into the coroutine's frame and live as long as it does, while captures
            // stay in the lambda object, which may be gone after the first suspension.
            return [](bool *open, QStringList *events) -> QCoro::Task<Result<>> {
                events->append(u"publish started"_s);
                while (!*open)
                    co_await QCoro::sleepFor(10ms);
                events->append(u"publish ended"_s);
                co_return Result<>{};
            }(&open, &events);
        };
        {
            // The test takes the site's turn itself and so plays a change in progress. The publish
            // asked for next has to queue behind it, and the list is still empty after 50 ms of
            // event loop.
            Ipfs::ActorQueue::Turn change = QCoro::waitFor(s().work->enterSite(id));
            QCoro::Task<Result<>> asked = s().work->publishSite(id);
            QTest::qWait(50);
            QCOMPARE(events, QStringList());
            change.release();
            // The answer comes when the publish has begun, not when it is over. It could not be
            // otherwise here: open is still false, so waiting for the end would hang.
            QVERIFY(QCoro::waitFor(std::move(asked)).has_value()); // answered once started
        }
        QCOMPARE(events, QStringList{u"publish started"_s});
        // Serves as the context for the connection and the timer. Declared after open and events,
        // it is destroyed before them, which cuts both off before the variables they refer to are
        // gone.
        QObject listed;
        QObject::connect(s().store.get(), &Store::VorletStore::myVorletsChanged, &listed,
                         [&events] { events.append(u"site removed"_s); });
        // Armed before the request because curl() returns only with the reply, and the deletion
        // waits for the publish. The event loop runs inside curl(), so the timer fires there after
        // 200 ms, ends the publish and lets the deletion have its turn.
        QTimer::singleShot(200, &listed, [&open] { open = true; });
        const CurlReply reply = s().curl(s().auth() + QStringList{u"-X"_s, u"DELETE"_s, u"%URL%/v0/vorlets/my/"_s + id.toString(QUuid::WithoutBraces).toUpper()});
        QCOMPARE(reply.status, 200);
        QCOMPARE(events, (QStringList{u"publish started"_s, u"publish ended"_s, u"site removed"_s}));
        QVERIFY(!s().work->site(id));
        publish = previous;
        s().helper->waitForRelaunches();
    }

    void failedCreationLeavesNothing()
    {
        // The list of folders is taken before and after, as the store alone would not show a
        // folder left behind by a creation that got halfway. entryList sorts by name by default,
        // so equal contents compare equal.
        const QStringList before = QDir(Model::MyVorletModel::myRootPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const CurlReply reply = s().curl(s().auth() + QStringList{u"-F"_s, u"name=Broken"_s, u"-F"_s, u"template=Missing"_s,
                                                                  u"%URL%/v0/vorlets/my"_s});
        QCOMPARE(reply.status, 400);
        QCOMPARE(QJsonDocument::fromJson(reply.body)[u"status"_s].toString(), u"Error"_s);
        QCOMPARE(QDir(Model::MyVorletModel::myRootPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
        for (const Model::MyVorletModel *site : s().store->myVorlets())
            QVERIFY(site->name() != u"Broken"_s);
    }

    void publicFiles()
    {
        // Files are laid out by hand to cover the special cases: an upper-case ending, a blank,
        // mixed case for sorting, markup in a name, and a link that leads out of the site's
        // folder.
        const QString id = createSite(u"Files"_s);
        const QString folder = Model::MyVorletModel::publicRootPath() + u'/' + id;
        writeFile(folder + u"/assets/style.css"_s, "body { color: red; }\n");
        writeFile(folder + u"/Photo.JPG"_s, QByteArray(3000, 'j'));
        writeFile(folder + u"/list/Zeta.txt"_s, "z");
        writeFile(folder + u"/list/beta.txt"_s, "b");
        writeFile(folder + u"/list/Alpha.png"_s, "a");
        writeFile(folder + u"/list/<b>x.txt"_s, "x");
        writeFile(folder + u"/with blank.txt"_s, "blank");
        writeFile(m_home.path() + u"/secret.txt"_s, "secret");
        QVERIFY(QFile::link(m_home.path() + u"/secret.txt"_s, folder + u"/outside.txt"_s));
        // The files were written without the API knowing, and the public routes come from a walk
        // through the folder. The relaunch walks it again; before that the new files would be
        // answered with 404.
        QVERIFY(s().relaunch());
        const QString base = u"%URL%/v0/vorlets/my/"_s + id + u"/public"_s;

        // No credentials are sent from here on: the public files of a site are open. The length of
        // 21 counts the 20 visible characters of the rule and its line break.
        CurlReply reply = s().curl({base + u"/assets/style.css"_s});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.headers.value("content-type"), "text/css"_ba);
        QCOMPARE(reply.headers.value("content-length"), "21"_ba);
        QCOMPARE(reply.headers.value("x-content-type-options"), "nosniff"_ba);
        QCOMPARE(reply.body, "body { color: red; }\n"_ba);
        reply = s().curl({base + u"/Photo.JPG"_s});
        QCOMPARE(reply.headers.value("content-type"), "image/jpeg"_ba);
        QCOMPARE(reply.body.size(), 3000);
        QCOMPARE(s().curl({base + u"/with%20blank.txt"_s}).body, "blank"_ba);
        QCOMPARE(s().curl({base + u"/index.html"_s}).headers.value("content-type"), "text/html"_ba);

        // The listing: ".", "..", then by lower-cased name; names escaped, links encoded.
        reply = s().curl({base + u"/list"_s});
        QCOMPARE(reply.status, 200);
        const QByteArray html = reply.body;
        // Compared in lower case the order is "<b>x.txt", "alpha.png", "beta.txt", "zeta.txt", as
        // '<' comes before the letters. A plain comparison by bytes would put "Zeta.txt" ahead of
        // "beta.txt", so this list tells the two apart.
        const QList<QByteArray> order{">.<", ">..<", ">&lt;b&gt;x.txt<", ">Alpha.png<", ">beta.txt<", ">Zeta.txt<"};
        qsizetype at = 0;
        for (const QByteArray &name : order) {
            const qsizetype found = html.indexOf(name, at);
            // Each search starts at the last hit, so a name that stands too early is not found
            // again. indexOf then gives -1, which is below at, and the check fails with the name
            // in its message.
            QVERIFY2(found >= at, name.constData());
            at = found;
        }
        QVERIFY(html.contains(QByteArray("href=\"/v0/vorlets/my/" + id.toLatin1() + "/public/list/%3Cb%3Ex.txt\"")));
        QVERIFY(!html.contains("<b>"));

        // Only walked paths inside the folder are served.
        QCOMPARE(s().curl({u"%URL%/v0/vorlets/my/"_s + id.toLower() + u"/public/assets/style.css"_s}).status, 404);
        // By default curl resolves dot segments before it sends the request; --path-as-is makes
        // the climbing path reach the server as written. The next request tries the same with
        // encoded slashes, which must not be decoded into a path that leads elsewhere.
        QCOMPARE(s().curl({u"--path-as-is"_s, base + u"/assets/%2e%2e/%2e%2e/%2e%2e/secret.txt"_s}).status, 404);
        QCOMPARE(s().curl({base + u"/assets%2fstyle.css%2f..%2f..%2findex.html"_s}).status, 404);
        // The link lies inside the folder but its target does not, so the walk gives it no route.
        QCOMPARE(s().curl({base + u"/outside.txt"_s}).status, 404);
        QCOMPARE(s().curl({base + u"/new.txt"_s}).status, 404);
        reply = s().curl({u"-X"_s, u"POST"_s, base + u"/index.html"_s});
        QCOMPARE(reply.status, 400);
        QCOMPARE(QJsonDocument::fromJson(reply.body), QJsonDocument::fromJson(R"({"status":"Error","description":""})"));

        // Removed after the walk: still a route, answered 404.
        QVERIFY(QFile::remove(folder + u"/Photo.JPG"_s));
        QCOMPARE(s().curl({base + u"/Photo.JPG"_s}).status, 404);
    }
    // New files of a site (an article built) are served once the routes are walked again,
    // without a restart of the server or its announcement; many asks in a row are one walk,
    // and a server that is not running is relaunched.
    void builtFilesServedWithoutRestart()
    {
        setApiSettings(true, u"0"_s);
        const QString id = createSite(u"Growing"_s);
        QVERIFY(s().relaunch());
        // Port and relaunch count are read after the relaunch has finished. They are the baseline:
        // a refresh must leave both as they are, while a start of the server raises the count by
        // one.
        const int port = s().helper->port();
        const int relaunches = s().helper->relaunchCount();
        const QString folder = Model::MyVorletModel::publicRootPath() + u'/' + id;
        const QString base = u"%URL%/v0/vorlets/my/"_s + id + u"/public"_s;
        QCOMPARE(s().curl({base + u"/fresh/index.html"_s}).status, 404);
        writeFile(folder + u"/fresh/index.html"_s, "<p>new</p>");
        // Asked twenty times without a return to the event loop in between. The checks below show
        // that this needs no relaunch: the count and the port stay the same, and the new page is
        // still served.
        for (int i = 0; i < 20; ++i)
            s().helper->refreshPublicRoutes();
        QVERIFY(s().helper->waitForRelaunches());
        QCOMPARE(s().helper->relaunchCount(), relaunches);
        QCOMPARE(s().helper->port(), port);
        QCOMPARE(s().curl({base + u"/fresh/index.html"_s}).body, "<p>new</p>"_ba);

        // Stops the server at once, unlike stopServerLater, which queues behind pending
        // relaunches. The refresh that follows finds nothing running and has to start it, which
        // accounts for the one relaunch counted at the end.
        s().helper->stopServer();
        s().helper->refreshPublicRoutes();
        QVERIFY(s().helper->waitForRelaunches());
        QVERIFY(s().helper->isRunning());
        QCOMPARE(s().helper->relaunchCount(), relaunches + 1);
    }

    void articleLifecycle()
    {
        const QString id = createSite(u"Journal"_s);
        const QString articles = u"%URL%/v0/vorlets/my/"_s + id + u"/articles"_s;
        QStringList pictures;
        for (const QColor color : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(color);
            // Named after the colour so that the files can be told apart later: red is "#ff0000",
            // and without its first character that gives picture-ff0000.png.
            pictures.append(m_home.path() + u"/picture-"_s + color.name().mid(1) + u".png"_s);
            QVERIFY(image.save(pictures.last()));
        }

        CurlReply reply = s().curl(s().auth() + QStringList{u"-F"_s, u"title= "_s, articles});
        QCOMPARE(QJsonDocument::fromJson(reply.body)[u"description"_s].toString(), u"'title' is empty."_s);

        // Three pictures, one named to climb out of the drafts folder, one part of a refused
        // type and one with a parameter after its type: three attachments, all inside.
        reply = s().curl(s().auth() + QStringList{
            u"-F"_s, u"title=Harbour"_s, u"-F"_s, u"content=Boats *today*"_s, u"-F"_s, u"date=2024-03-01T09:30:00Z"_s,
            u"-F"_s, u"attachment=@"_s + pictures[0] + u";type=image/png"_s,
            u"-F"_s, u"attachment=@"_s + pictures[1] + u";type=image/png;filename=../../x.png"_s,
            u"-F"_s, u"attachment=@"_s + pictures[2] + u";type=image/png"_s,
            u"-F"_s, u"attachment=@"_s + pictures[2] + u";type=text/html;filename=page.html"_s,
            u"-F"_s, u"attachment=@"_s + pictures[2] + u";type=\"image/png; q=1\";filename=param.png"_s,
            articles});
        // The form has eight parts, title, content, date and five attachments, which is just what
        // the session allows. Two attachments are left out without failing the request: the HTML
        // page for its type and param.png for the parameter behind its type.
        QCOMPARE(reply.status, 200);
        const QString articleId = QJsonDocument::fromJson(reply.body)[u"description"_s].toString();
        Model::MyVorletModel *site = s().store->myVorlets().value(0);
        QCOMPARE(site->idString(), id);
        QCOMPARE(site->articles()->size(), 1);
        Model::MyArticleModel *article = site->articles()->first();
        QCOMPARE(article->idString(), articleId);
        QCOMPARE(article->record().article.title, u"Harbour"_s);
        QCOMPARE(article->record().article.created, QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC));
        // Sorted because the order of the attachments is not what is tested. "../../x.png" has
        // become "x.png": only the last part of a sent file name is used.
        QStringList names = article->record().article.attachments.value_or(QStringList());
        names.sort();
        QCOMPARE(names, (QStringList{u"picture-0000ff.png"_s, u"picture-ff0000.png"_s, u"x.png"_s}));
        for (const QString &name : std::as_const(names))
            QVERIFY2(QFile::exists(article->publicBasePath() + u'/' + name), qPrintable(name));
        // The two places where "../../x.png" could have landed had it been joined to a folder
        // unchanged. The next check makes sure that the draft the post was made from is gone as
        // well.
        QVERIFY(!QFile::exists(Model::MyVorletModel::myRootPath() + u'/' + id + u"/x.png"_s));
        QVERIFY(!QFile::exists(Model::MyVorletModel::myRootPath() + u"/x.png"_s));
        QVERIFY(QDir(Model::MyVorletModel::myRootPath() + u'/' + id + u"/Drafts"_s).isEmpty(QDir::Dirs | QDir::NoDotAndDotDot));
        QTRY_VERIFY(s().published.contains(site->id()));

        reply = s().curl(s().auth() + QStringList{articles});
        QCOMPARE(QJsonDocument::fromJson(reply.body).array().size(), 1);
        reply = s().curl(s().auth() + QStringList{articles + u'/' + articleId});
        QCOMPARE(QJsonDocument::fromJson(reply.body)[u"title"_s].toString(), u"Harbour"_s);

        // An edit with one attachment keeps only that one, and keeps the date it did not send.
        reply = s().curl(s().auth() + QStringList{u"-F"_s, u"title=Harbour at dusk"_s,
                                                  u"-F"_s, u"attachment=@"_s + pictures[0] + u";type=image/png"_s,
                                                  articles + u'/' + articleId});
        QCOMPARE(reply.status, 200);
        // Fetched again from the site instead of using the old pointer, as the edit may have put
        // another model in its place.
        article = site->articles()->first();
        QCOMPARE(article->record().article.title, u"Harbour at dusk"_s);
        QCOMPARE(article->record().article.content, u"Boats *today*"_s);
        QCOMPARE(article->record().article.created, QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC));
        // Attachments are replaced as a set: one sent picture drops the other two. Content and
        // date were not sent and keep their values.
        QCOMPARE(article->record().article.attachments.value_or(QStringList()), QStringList{u"picture-ff0000.png"_s});

        // Another site's article is not found under this one.
        const QString other = createSite(u"Other"_s);
        // The article exists and the credentials are right, yet the reply is 404: an article is
        // looked up within the site that the path names.
        QCOMPARE(s().curl(s().auth() + QStringList{u"%URL%/v0/vorlets/my/"_s + other + u"/articles/"_s + articleId}).status, 404);

        reply = s().curl(s().auth() + QStringList{u"-X"_s, u"DELETE"_s, articles + u'/' + articleId});
        QCOMPARE(reply.status, 200);
        QVERIFY(site->articles()->isEmpty());
        QVERIFY(!QFile::exists(Model::MyVorletModel::myRootPath() + u'/' + id + u"/Articles/"_s + articleId + u".json"_s));
        QCOMPARE(s().curl(s().auth() + QStringList{articles + u'/' + articleId}).status, 404);
    }

    // A file name with backslashes and quotes, as a client sends it in its form: kept whole, and
    // the post is built and published with it.
    void fileNameKeepsItsBackslashesAndQuotes()
    {
        const QString id = createSite(u"Quotes"_s);
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::yellow);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        // Unescaped, the name reads it's \"quoted\".png, with real backslashes and real quotes. It
        // goes into the quoted filename of the form as it is, so a parser that dropped the
        // backslashes or stopped at the first inner quote would yield another name.
        const QString name = u"it's \\\"quoted\\\".png"_s;
        // Written by hand because curl escapes file names in its own way when it builds a form
        // with -F, and the bytes of this header are what the test is about.
        const QByteArray body = "--VorletPart\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nQuoted\r\n"
                                "--VorletPart\r\nContent-Disposition: form-data; name=\"attachment\"; filename=\""_ba
                                + name.toUtf8() + "\"\r\nContent-Type: image/png\r\n\r\n"_ba + png
                                + "\r\n--VorletPart--\r\n"_ba;
        const QString bodyFile = m_home.path() + u"/quoted-form"_s;
        QFile form(bodyFile);
        // The byte count is checked and the file closed before curl starts, since curl reads it
        // from another process and would miss what is still in the buffer.
        QVERIFY(form.open(QIODevice::WriteOnly) && form.write(body) == body.size());
        form.close();
        const CurlReply reply = s().curl(s().auth() + QStringList{
            u"-H"_s, u"Content-Type: multipart/form-data; boundary=VorletPart"_s, u"--data-binary"_s, u'@' + bodyFile,
            u"%URL%/v0/vorlets/my/"_s + id + u"/articles"_s});
        QCOMPARE(reply.status, 200);
        Model::MyVorletModel *site = nullptr;
        for (Model::MyVorletModel *mine : s().store->myVorlets())
            if (mine->idString() == id)
                site = mine;
        QVERIFY(site);
        QCOMPARE(site->articles()->size(), 1);
        Model::MyArticleModel *article = site->articles()->first();
        QCOMPARE(article->attachments().value_or(QStringList()), QStringList{name});
        QVERIFY(QFile::exists(article->publicBasePath() + u'/' + name));
        QCOMPARE(article->attachmentURLs(), QStringList{article->publicBasePath() + u'/' + name});
        QTRY_VERIFY(s().published.contains(site->id()));
        // Checked a second time after the publish, because the build runs in between and works on
        // the same attachments.
        QCOMPARE(article->attachments().value_or(QStringList()), QStringList{name}); // the build kept it
    }

    // Names, titles and dates a client sends are bounded: refused with a 400 that says why,
    // and nothing is made or changed.
    void outsizedFieldsAreRefused_data()
    {
        // The sizes stay below the session's 1 MiB, so the refusal comes from the field's own rule
        // with 400 and a reason, not from the body cap with 413. The 257 characters are the first
        // length over the limit of 256.
        QTest::addColumn<QString>("route"); // "site" or "article", each made or changed
        QTest::addColumn<bool>("change");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("words");
        // Half a MiB: this session's requests may bring 1 MiB.
        QTest::newRow("site name of 512 KiB") << u"site"_s << false << u"name"_s << QByteArray(512 << 10, 'n')
                                            << u"'name' is longer than 256 characters."_s;
        QTest::newRow("site renamed to 257 characters") << u"site"_s << true << u"name"_s << QByteArray(257, 'n')
                                                        << u"'name' is longer than 256 characters."_s;
        QTest::newRow("article title of 512 KiB") << u"article"_s << false << u"title"_s << QByteArray(512 << 10, 't')
                                                << u"'title' is longer than 1024 characters."_s;
        QTest::newRow("article dated 9999") << u"article"_s << false << u"date"_s << "9999-12-31T00:00:00Z"_ba
                                            << u"'date' lies outside the years 1900 to 2199."_s;
        // One hour before the year 1900 begins in UTC, so it sits just outside the lower bound.
        QTest::newRow("article redated 1899") << u"article"_s << true << u"date"_s << "1899-12-31T23:00:00Z"_ba
                                              << u"'date' lies outside the years 1900 to 2199."_s;
    }
    void outsizedFieldsAreRefused()
    {
        QFETCH(QString, route);
        QFETCH(bool, change);
        QFETCH(QString, field);
        QFETCH(QByteArray, value);
        QFETCH(QString, words);
        const QString id = createSite(u"Bounded"_s);
        Model::MyVorletModel *site = s().store->myVorlets().value(0);
        QVERIFY(site);
        // Runs on a failed check as well, since QVERIFY and QCOMPARE leave the method with a
        // return. Each row thus takes its site away again and does not pile up sites for the next
        // one.
        const auto removeSite = qScopeGuard([&] {
            (void)s().curl(s().auth() + QStringList{u"-X"_s, u"DELETE"_s, u"%URL%/v0/vorlets/my/"_s + id});
            s().helper->waitForRelaunches();
        });
        const QString sites = u"%URL%/v0/vorlets/my"_s;
        const QString articles = sites + u'/' + id + u"/articles"_s;
        QString articleId;
        if (route == u"article"_s && change) {
            const CurlReply made = s().curl(s().auth() + QStringList{u"-F"_s, u"title=Kept"_s, u"-F"_s,
                                                                     u"date=2024-03-01T09:30:00Z"_s, articles});
            QCOMPARE(made.status, 200);
            articleId = QJsonDocument::fromJson(made.body)[u"description"_s].toString();
            QTRY_COMPARE(site->articles()->size(), 1);
        }
        const QString valueFile = m_home.filePath(u"field-value"_s);
        writeFile(valueFile, value);
        // With "=<" curl reads the value from the file and sends it as a plain field, not as an
        // upload. Half a MiB could not be given on the command line, because Linux limits a single
        // argument to 128 KiB.
        QStringList form{u"-F"_s, field + u"=<"_s + valueFile};
        // A title goes along with a date so that the request cannot be refused for a missing
        // title; the date is then the one thing wrong with it.
        if (route == u"article"_s && field != u"title"_s)
            form += QStringList{u"-F"_s, u"title=Dated"_s};
        const QString target = route == u"site"_s ? (change ? sites + u'/' + id : sites)
                                                  : (change ? articles + u'/' + articleId : articles);
        const int sitesBefore = int(s().store->myVorlets().size());
        const int articlesBefore = int(site->articles()->size());
        const CurlReply reply = s().curl(s().auth() + form + QStringList{target});
        QCOMPARE(reply.status, 400);
        QCOMPARE(QJsonDocument::fromJson(reply.body)[u"description"_s].toString(), words);
        // Gives work that might run on after the reply time to show itself before the counts and
        // values are compared.
        QTest::qWait(200);
        QCOMPARE(int(s().store->myVorlets().size()), sitesBefore);
        QCOMPARE(site->record().name, u"Bounded"_s);
        QCOMPARE(int(site->articles()->size()), articlesBefore);
        if (change && route == u"article"_s)
            QCOMPARE(site->articles()->first()->record().article.created, QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC));
    }

    void articleDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        // The first two rows name the same moment: 10:30 at +01:00 is 09:30 in UTC, and QDateTime
        // compares moments, so one expected value serves both. Fractions of a second, a bare date
        // and a time without a zone are refused.
        QTest::newRow("utc") << u"2024-03-01T09:30:00Z"_s << true;
        QTest::newRow("offset") << u"2024-03-01T10:30:00+01:00"_s << true;
        QTest::newRow("fraction") << u"2024-03-01T09:30:00.5Z"_s << false;
        QTest::newRow("date-only") << u"2024-03-01"_s << false;
        QTest::newRow("no-zone") << u"2024-03-01T09:30:00"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void articleDate()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        const std::optional<QDateTime> date = Api::VorletAPI::articleDate(text);
        QCOMPARE(date.has_value(), read);
        if (read)
            QCOMPARE(*date, QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC));
    }

    // Clients that trickle their request heads hold no server thread: a site's public files
    // and the protected routes are answered at once while many of them hang on.
    void answersBesideSlowClients()
    {
        const QString id = createSite(u"Busy"_s);
        // Overwrites the page that the build made with a known text, and the relaunch then walks
        // the folder, so the check on the body is exact.
        writeFile(Model::MyVorletModel::publicRootPath() + u'/' + id + u"/index.html"_s, "<p>busy</p>");
        QVERIFY(s().relaunch());
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 40; ++i) {
            slow.push_back(std::make_unique<RawConnection>(s().helper->port()));
            // The request line is sent but no blank line, so the server has to regard the head as
            // unfinished. Forty of these are more than a small pool could serve if every waiting
            // client took a thread.
            QVERIFY(slow.back()->send("GET /v0/ping HTTP/1.1\r\n"));
        }
        // curl takes the last value when an option is repeated, so these 3 seconds replace the 150
        // that the fixture puts in front. A request held up by the slow clients then fails instead
        // of passing late.
        const QStringList quick{u"--max-time"_s, u"3"_s};
        for (int line = 0; line < 3; ++line) {
            // One more header line per round shows that the clients are alive while their heads
            // remain incomplete. With three rounds and half a second between them, the quick
            // requests are tried again and again with the slow ones open.
            for (const auto &connection : slow)
                QVERIFY(connection->send("X-Slow-" + QByteArray::number(line) + ": 1\r\n"));
            const CurlReply file = s().curl(quick + QStringList{u"%URL%/v0/vorlets/my/"_s + id + u"/public/index.html"_s});
            QCOMPARE(file.status, 200);
            QCOMPARE(file.body, "<p>busy</p>"_ba);
            QCOMPARE(s().curl(s().auth() + quick + QStringList{u"%URL%/v0/ping"_s}).body, "pong"_ba);
            QTest::qWait(500);
        }
        // The forty connections are still open here, so this also shows that a request that
        // changes the store gets through beside them.
        QCOMPARE(s().curl(s().auth() + QStringList{u"-X"_s, u"DELETE"_s, u"%URL%/v0/vorlets/my/"_s + id}).status, 200);
    }
};

// Runs with a QCoreApplication: the tests need an event loop but no display, and QImage works
// without a GUI application.
QTEST_GUILESS_MAIN(TestVorletAPI)
#include "tst_vorletapi.moc"
