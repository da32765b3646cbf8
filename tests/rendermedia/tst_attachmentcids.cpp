/*
 * Checks when an article's map of attachment names to content identifiers is rebuilt, and what the
 * rebuilt map then holds. needsUpdate() is tried alone on a table of maps and name lists, while
 * updateAttachmentCids() runs on files that a MediaFixture writes to disk, with identifiers from a
 * NodeCids node or from its failing provider. Output capture starts before the call under test,
 * because the logged reason is compared along with the result. nodeBinding() goes through
 * nodeCidProvider() instead and may have to set up a repository first.
 */
#include "mediafixture.h"
#include "nodecids.h"
#include "stdoutcapture.h"

#include <ipfs/ipfscommand.h>
#include <render/media/attachmentcids.h>

#include <QDir>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Render;

using CidMap = QMap<QString, QString>;
// The macro takes one argument and the comma in QMap<QString, QString> would split it in two, so
// the type has to be passed through the CidMap alias.
Q_DECLARE_METATYPE(CidMap)
Q_DECLARE_METATYPE(std::optional<CidMap>)

class tst_AttachmentCids : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Turns any warning into a test failure. Qt Test drops this setting after each test function,
    // so it belongs in init(), which runs before every function and data row, and not in
    // initTestCase().
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // An empty name list gives false whatever the map holds. Otherwise every name needs a version
    // 0 identifier in the map, and an absent map and an empty one are logged with the same words.
    void needsUpdate_data()
    {
        QTest::addColumn<std::optional<CidMap>>("cids");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("needed");
        QTest::addColumn<QString>("line");
        const QString v0 = u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s;
        QTest::newRow("no-map") << std::optional<CidMap>() << QStringList{u"a.png"_s} << true
                                << u"CID Update for Trip: NEEDED because cids is nil"_s;
        QTest::newRow("empty-map") << std::optional<CidMap>(CidMap()) << QStringList{u"a.png"_s}
                                   << true << u"CID Update for Trip: NEEDED because cids is nil"_s;
        QTest::newRow("no-map-no-names") << std::optional<CidMap>() << QStringList() << false << QString();
        // old.png is in the map but not among the names: a surplus entry alone does not ask for an
        // update.
        QTest::newRow("all-v0") << std::optional<CidMap>(CidMap{{u"a.png"_s, v0}, {u"old.png"_s, v0}})
                                << QStringList{u"a.png"_s} << false << QString();
        QTest::newRow("missing-name") << std::optional<CidMap>(CidMap{{u"a.png"_s, v0}})
                                      << QStringList{u"a.png"_s, u"b.png"_s} << true
                                      << u"CID Update for Trip: NEEDED because b.png is missing"_s;
        // The name is present, so the form of its identifier decides: it starts with bafk, not
        // with the Qm of version 0.
        QTest::newRow("version-1-entry")
            << std::optional<CidMap>(CidMap{{u"a.png"_s, u"bafkreigh2akiscaildc"_s}})
            << QStringList{u"a.png"_s} << true << u"CID Update for Trip: NEEDED because a.png is not CIDv0"_s;
        QTest::newRow("map-but-no-names") << std::optional<CidMap>(CidMap{{u"a.png"_s, v0}})
                                          << QStringList() << false << QString();
    }
    void needsUpdate()
    {
        QFETCH(std::optional<CidMap>, cids);
        QFETCH(QStringList, names);
        QFETCH(bool, needed);
        QFETCH(QString, line);
        MediaFixture fixture;
        fixture.article.cids = cids;
        StdoutCapture capture;
        QCOMPARE(AttachmentCids::needsUpdate(fixture.article, names), needed);
        if (!line.isEmpty())
            QVERIFY(capture.hasDebugLine(line));
        // Exactly one line when a reason is expected and none otherwise, so logging twice, or
        // logging while answering false, fails here.
        QCOMPARE(capture.lines().size(), line.isEmpty() ? 0 : 1);
    }

    // A stale map is replaced, not merged: identifiers are the node's own, files that are gone
    // and names that are not plain file names are left out, and the node is not asked for them.
    void updateReplacesTheMap()
    {
        NodeCids node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        MediaFixture fixture;
        fixture.writeImage(u"a.png"_s, {40, 30});
        fixture.writeText(u"b.mp3"_s, QByteArray(300'000, 'x')); // more than one chunk
        // The _ba literal carries its length, so all 10 bytes are written. Converted from a plain
        // C string, the data would end at the first zero byte, after 7.
        fixture.writeText(u"tiny.gif"_s, "GIF89a\x01\x00\x01\x00"_ba);
        // gone.jpg is not written and ../secret.txt points out of the folder, so three of the five
        // names can get an identifier.
        fixture.article.attachments = QStringList{u"a.png"_s, u"b.mp3"_s, u"gone.jpg"_s,
                                                  u"../secret.txt"_s, u"tiny.gif"_s};
        fixture.article.cids = CidMap{{u"a.png"_s, u"bafyold"_s}, {u"dropped.png"_s, u"QmOld"_s}};

        StdoutCapture capture;
        const AttachmentCids::CidUpdate update =
            AttachmentCids::updateAttachmentCids(fixture.article, node.provider());
        // Left unset because the attachment list itself does not change; only the map has a new
        // value.
        QVERIFY(!update.attachments);
        QVERIFY(update.cids);
        const CidMap expected = {{u"a.png"_s, node.cidOf(fixture.path(u"a.png"_s))},
                                 {u"b.mp3"_s, node.cidOf(fixture.path(u"b.mp3"_s))},
                                 {u"tiny.gif"_s, node.cidOf(fixture.path(u"tiny.gif"_s))}};
        QCOMPARE(*update.cids, expected);
        // One call each for a.png, b.mp3 and tiny.gif. Asking for either of the other two names
        // would raise the count.
        QCOMPARE(node.calls(), 3);
        for (const QString &cid : expected)
            QVERIFY2(cid.startsWith(u"Qm"_s) && cid.size() == 46, qPrintable(cid));
        QVERIFY(capture.hasDebugLine(u"CID Update for Trip: NEEDED because a.png is not CIDv0"_s));
        QVERIFY(capture.hasDebugLine(u"CID Update for Trip: NEEDED"_s));
        QVERIFY(capture.hasDebugLine(u"CID for b.mp3: "_s + expected.value(u"b.mp3"_s)));

        // Current identifiers are not asked for again (a listed file that is gone keeps asking).
        fixture.article.cids = update.cids;
        // Narrowed to the names that got an identifier, since gone.jpg would count as missing from
        // the map and force another update.
        fixture.article.attachments = expected.keys();
        QVERIFY(!AttachmentCids::updateAttachmentCids(fixture.article, node.provider()).cids);
        QCOMPARE(node.calls(), 3);
        QVERIFY(capture.hasDebugLine(u"CID Update for Trip: NOT NEEDED"_s));
    }

    // The production binding runs the node's command line on the application's repository
    // and answers what the node prints for the same file.
    void nodeBinding()
    {
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        // A repository from an earlier run is used again, because init refuses to run where a
        // config file already exists.
        if (!QFileInfo::exists(QDir(Vorlet::Ipfs::IPFSCommand::repoPath()).filePath(u"config"_s))) {
            const Vorlet::Result<Vorlet::Ipfs::IPFSCommandResult> init =
                Vorlet::Ipfs::IPFSCommand({u"init"_s}).run();
            QVERIFY2(init && init->status == 0, init ? init->err.constData() : "node not started");
            // With no bootstrap peers the new repository has no default public nodes to contact.
            QCOMPARE(Vorlet::Ipfs::IPFSCommand({u"config"_s, u"Bootstrap"_s, u"[]"_s, u"--json"_s}).run()->status, 0);
        }
        NodeCids node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        MediaFixture fixture;
        fixture.writeImage(u"a.png"_s, {40, 30});
        StdoutCapture capture;
        const Vorlet::Result<QString> cid = nodeCidProvider()(fixture.path(u"a.png"_s));
        QVERIFY2(cid, qPrintable(cid ? QString() : cid.error().detail));
        QCOMPARE(*cid, node.cidOf(fixture.path(u"a.png"_s)));
    }

    void nodeFailureLeavesNameOut()
    {
        MediaFixture fixture;
        fixture.writeImage(u"a.png"_s, {4, 4});
        fixture.article.attachments = QStringList{u"a.png"_s};
        StdoutCapture capture;
        const AttachmentCids::CidUpdate update =
            AttachmentCids::updateAttachmentCids(fixture.article, NodeCids::failing());
        // The result is a set but empty map, not an absent one. needsUpdate() treats both alike,
        // so the name is asked for again next time.
        QCOMPARE(update.cids, std::optional<CidMap>(CidMap()));
        QVERIFY(capture.hasDebugLine(u"Unable to determine CID for a.png"_s));
    }

    // A set but empty list is replaced by one naming the cover. An absent list stays absent, yet
    // the cover still gets its identifier. Another template gets neither.
    void coverStandsInOnTheOwnTemplate_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<std::optional<QStringList>>("attachments");
        QTest::addColumn<std::optional<QStringList>>("newAttachments");
        QTest::addColumn<bool>("coverIdentified");
        const std::optional<QStringList> cover = QStringList{u"_cover.png"_s};
        QTest::newRow("own-template-empty-list") << u"Tindrel"_s << std::optional<QStringList>(QStringList())
                                                 << cover << true;
        QTest::newRow("own-template-no-list") << u"Tindrel"_s << std::optional<QStringList>()
                                              << std::optional<QStringList>() << true;
        QTest::newRow("other-template-empty-list") << u"Plain"_s << std::optional<QStringList>(QStringList())
                                                   << std::optional<QStringList>() << false;
    }
    void coverStandsInOnTheOwnTemplate()
    {
        QFETCH(QString, templateName);
        QFETCH(std::optional<QStringList>, attachments);
        QFETCH(std::optional<QStringList>, newAttachments);
        QFETCH(bool, coverIdentified);
        NodeCids node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        MediaFixture fixture;
        fixture.writeImage(u"_cover.png"_s, {512, 512}, Qt::black);
        fixture.article.templateName = templateName;
        fixture.article.attachments = attachments;
        StdoutCapture capture;
        const AttachmentCids::CidUpdate update =
            AttachmentCids::updateAttachmentCids(fixture.article, node.provider());
        QCOMPARE(update.attachments, newAttachments);
        QCOMPARE(update.cids.has_value(), coverIdentified);
        if (coverIdentified) {
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            QCOMPARE(*update.cids,
                     (CidMap{{u"_cover.png"_s, node.cidOf(fixture.path(u"_cover.png"_s))}}));
        } else {
            QVERIFY(capture.hasDebugLine(u"CID Update for Trip: NOT NEEDED"_s));
        }
    }
};

// Supplies main(). The moc include below it is needed because the Q_OBJECT class is declared in a
// source file, not in a header.
QTEST_MAIN(tst_AttachmentCids)
#include "tst_attachmentcids.moc"
