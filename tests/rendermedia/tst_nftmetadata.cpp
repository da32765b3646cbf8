/*
 * Checks the nft.json document written beside an article, the identifier file that goes with it,
 * and the cover image that can serve as its picture. A MediaFixture holds the article and its
 * folder, a provider turns file paths into identifiers, and saveNFTMetadata() combines both with
 * the gateway prefix. The tests then read the written files back and compare them with identifiers
 * taken separately from the node. For a cover the order is fixed: draw and save it, get its
 * identifier, then pass that to the writer.
 */
#include "mediafixture.h"
#include "nodecids.h"
#include "stdoutcapture.h"

#include <render/media/coverimage.h>
#include <render/media/nftmetadatawriter.h>

#include <model/jsoncoder.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Render;

using CidMap = QMap<QString, QString>;

// Must end in a slash, because identifiers are appended to it directly.
static const QString prefix = u"https://gateway.test/ipfs/"_s;
// The first value false makes saveNFTMetadata() fail with MissingTemplateError; the second false
// makes it succeed without writing. Both have to be true for a document.
static const NFTMetadataWriter::TemplateFlag withFlag{true, true};

// A document that is absent or cannot be read gives an empty object, so the comparisons in the
// caller fail on their values.
static QJsonObject readMetadata(const MediaFixture &fixture)
{
    return Model::JSONCoder::readObjectFile(fixture.path(u"nft.json"_s)).value_or(QJsonObject());
}

// Nothing is trimmed and no line endings are converted, so a stray line break at the end of a file
// shows up in the comparison.
static QString fileText(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Hashes the UTF-8 bytes and gives 64 lower-case hex digits, the form expected in the document's
// attributes.
static QString sha256(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

class tst_NFTMetadata : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // Each row lacks one of the two things needed for writing. The logged line shows the map, then
    // the flag, then the attachments, with an empty map printed as [:].
    void notWritten_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("withCids");
        QTest::addColumn<QString>("line");
        QTest::newRow("template-without-flag")
            << false << true
            << uR"(Not writing NFT metadata for Trip and CIDs: ["a.jpg": "QmA"] false ["a.jpg"])"_s;
        QTest::newRow("no-identifiers") << true << false
                                        << uR"(Not writing NFT metadata for Trip and CIDs: [:] true ["a.jpg"])"_s;
    }
    void notWritten()
    {
        QFETCH(bool, flag);
        QFETCH(bool, withCids);
        QFETCH(QString, line);
        MediaFixture fixture;
        fixture.writeText(u"nft.json"_s, "old");
        fixture.article.attachments = QStringList{u"a.jpg"_s};
        if (withCids)
            fixture.article.cids = CidMap{{u"a.jpg"_s, u"QmA"_s}};
        StdoutCapture capture;
        // Declining to write counts as success, so a caller cannot tell from the result whether a
        // document was made; the log line tells.
        QVERIFY(NFTMetadataWriter::saveNFTMetadata(fixture.article, {true, flag}, std::nullopt,
                                                   NodeCids::failing(), prefix));
        QVERIFY2(capture.hasDebugLine(line), qPrintable(capture.lines().join(u" | "_s)));
        QCOMPARE(fileText(fixture.path(u"nft.json"_s)), u"old"_s); // an old document stays
    }

    void missingTemplate()
    {
        MediaFixture fixture;
        // Identifiers are present, so their absence cannot be what stops the writer and the
        // template is left as the cause.
        fixture.article.cids = CidMap{{u"a.jpg"_s, u"QmA"_s}};
        const Result<> saved = NFTMetadataWriter::saveNFTMetadata(
            fixture.article, {false, false}, std::nullopt, NodeCids::failing(), prefix);
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, VorletError::MissingTemplateError);
        QVERIFY(!fixture.exists(u"nft.json"_s));
    }

    // The article's own link wins over its public address, and with neither the address is empty.
    // Content adds one attribute: 4 with a body, 3 without.
    void imageArticle_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("externalLink");
        QTest::addColumn<QString>("browserURL");
        QTest::addColumn<QString>("externalURL");
        QTest::addColumn<int>("attributes");
        QTest::newRow("with-content-and-link") << u"Body"_s << u"https://elsewhere.test/x"_s
                                               << u"https://site.test/trip/"_s
                                               << u"https://elsewhere.test/x"_s << 4;
        QTest::newRow("empty-content-public-address") << QString() << QString()
                                                      << u"https://site.test/trip/"_s
                                                      << u"https://site.test/trip/"_s << 3;
        QTest::newRow("no-address-at-all") << u"Body"_s << QString() << QString() << QString() << 4;
    }
    // The document of a picture article, with identifiers from the node, and its own
    // identifier beside it.
    void imageArticle()
    {
        QFETCH(QString, content);
        QFETCH(QString, externalLink);
        QFETCH(QString, browserURL);
        QFETCH(QString, externalURL);
        QFETCH(int, attributes);
        NodeCids node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        MediaFixture fixture;
        fixture.writeImage(u"photo.jpg"_s, {64, 48}, Qt::green, Qt::red, "JPEG");
        const QString photoCid = node.cidOf(fixture.path(u"photo.jpg"_s));
        fixture.article.content = content;
        fixture.article.attachments = QStringList{u"photo.jpg"_s};
        fixture.article.cids = CidMap{{u"photo.jpg"_s, photoCid}};
        // The field is assigned only for a row that has a link, so the other rows test an unset
        // value and not a set but empty one.
        if (!externalLink.isEmpty())
            fixture.article.externalLink = externalLink;
        if (!browserURL.isEmpty())
            fixture.article.browserURL = browserURL;

        StdoutCapture capture;
        QVERIFY(NFTMetadataWriter::saveNFTMetadata(fixture.article, withFlag, std::nullopt,
                                                   node.provider(), prefix));
        const QJsonObject metadata = readMetadata(fixture);
        QCOMPARE(metadata.value(u"name"_s).toString(), u"Trip"_s);
        // This test sets no summary and expects the file name as description; videoArticle() sets
        // one and expects it back.
        QCOMPARE(metadata.value(u"description"_s).toString(), u"photo.jpg"_s);
        QCOMPARE(metadata.value(u"image"_s).toString(), prefix + photoCid);
        QCOMPARE(metadata.value(u"mimeType"_s).toString(), u"image/jpeg"_s);
        // A key that is absent also reads as an empty string, so the row without any address
        // accepts a missing external_url as well as an empty one.
        QCOMPARE(metadata.value(u"external_url"_s).toString(), externalURL);
        QVERIFY(!metadata.contains(u"animation_url"_s));
        // The order is fixed: title, hash of the title, hash of the content if there is any, and
        // created_at at the end.
        const QJsonArray traits = metadata.value(u"attributes"_s).toArray();
        QCOMPARE(traits.size(), attributes);
        QCOMPARE(traits.first().toObject().value(u"trait_type"_s).toString(), u"title"_s);
        QCOMPARE(traits.at(1).toObject().value(u"value"_s).toString(), sha256(u"Trip"_s));
        // With three attributes, index 2 is already created_at, so the content hash can be looked
        // up there only when there are four.
        if (attributes == 4)
            QCOMPARE(traits.at(2).toObject().value(u"value"_s).toString(), sha256(content));
        // The value is compared as a JSON string; the same digits stored as a number would not be
        // equal.
        QCOMPARE(traits.last().toObject(),
                 (QJsonObject{{u"trait_type"_s, u"created_at"_s}, {u"value"_s, u"1700000000"_s}}));

        // Taken from the finished file, so the identifier stored beside it has to describe the
        // document exactly as it was written.
        const QString documentCid = node.cidOf(fixture.path(u"nft.json"_s));
        QCOMPARE(fileText(fixture.path(u"nft.json.cid.txt"_s)), documentCid); // no line break
        QVERIFY(capture.hasDebugLine(u"NFT metadata CID: "_s + documentCid));
        QVERIFY(capture.hasDebugLine(u"NFT image CIDv0 for Trip: "_s + photoCid));
    }

    // With several identified attachments the document describes the first listed one, the
    // same on every run, and falls back to the first name in order for unlisted ones.
    void primaryEntryIsFixed_data()
    {
        QTest::addColumn<std::optional<QStringList>>("attachments");
        QTest::addColumn<QString>("primary");
        // The map sorts alpha.png before zeta.png, so getting zeta.png shows that the attachment
        // order decides.
        QTest::newRow("attachment-order") << std::optional<QStringList>(QStringList{u"zeta.png"_s, u"alpha.png"_s})
                                          << u"zeta.png"_s;
        // new.png is listed first but has no entry in the map, so the search moves on to
        // alpha.png.
        QTest::newRow("listed-without-identifier-skipped")
            << std::optional<QStringList>(QStringList{u"new.png"_s, u"alpha.png"_s}) << u"alpha.png"_s;
        // With no list to follow, the first key of the QMap is taken. Its keys are kept sorted, so
        // the order of insertion does not matter.
        QTest::newRow("no-list-sorted-names") << std::optional<QStringList>() << u"alpha.png"_s;
    }
    void primaryEntryIsFixed()
    {
        QFETCH(std::optional<QStringList>, attachments);
        QFETCH(QString, primary);
        MediaFixture fixture;
        fixture.article.attachments = attachments;
        fixture.article.cids = CidMap{{u"zeta.png"_s, u"QmZ"_s}, {u"alpha.png"_s, u"QmA"_s}};
        QCOMPARE(NFTMetadataWriter::primaryEntry(fixture.article), std::optional<QString>(primary));
    }

    // A video article shows its thumbnail and plays the video.
    void videoArticle()
    {
        NodeCids node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        MediaFixture fixture;
        // The bytes are plain text, so the video/mp4 expected below cannot come from looking at
        // the content.
        fixture.writeText(u"clip.mp4"_s, "video bytes");
        // Neither listed as an attachment nor present in the map: the writer has to find it in the
        // folder and ask the provider for its identifier.
        fixture.writeImage(u"_videoThumbnail.png"_s, {32, 18});
        const QString clipCid = node.cidOf(fixture.path(u"clip.mp4"_s));
        fixture.article.videoFilename = u"clip.mp4"_s;
        fixture.article.attachments = QStringList{u"clip.mp4"_s};
        fixture.article.cids = CidMap{{u"clip.mp4"_s, clipCid}};
        fixture.article.summary = u"A short clip"_s;
        StdoutCapture capture;
        QVERIFY(NFTMetadataWriter::saveNFTMetadata(fixture.article, withFlag, std::nullopt,
                                                   node.provider(), prefix));
        const QJsonObject metadata = readMetadata(fixture);
        // The clip is the only entry in the map, yet it becomes the animation and not the image.
        QCOMPARE(metadata.value(u"image"_s).toString(),
                 prefix + node.cidOf(fixture.path(u"_videoThumbnail.png"_s)));
        QCOMPARE(metadata.value(u"animation_url"_s).toString(), prefix + clipCid);
        QCOMPARE(metadata.value(u"mimeType"_s).toString(), u"video/mp4"_s);
        QCOMPARE(metadata.value(u"description"_s).toString(), u"A short clip"_s);
    }

    // When the node cannot identify the document it is still written, and the old identifier
    // file stays as it was.
    void documentIdentifierFails()
    {
        MediaFixture fixture;
        fixture.writeText(u"nft.json.cid.txt"_s, "QmOldDocument");
        fixture.article.attachments = QStringList{u"a.jpg"_s};
        fixture.article.cids = CidMap{{u"a.jpg"_s, u"QmA"_s}};
        StdoutCapture capture;
        QVERIFY(NFTMetadataWriter::saveNFTMetadata(fixture.article, withFlag, std::nullopt,
                                                   NodeCids::failing(), prefix));
        // The image address needs no node, since its identifier comes from the article's map. Only
        // the document's own identifier is lost.
        QCOMPARE(readMetadata(fixture).value(u"image"_s).toString(), prefix + u"QmA"_s);
        QVERIFY(capture.hasDebugLine(u"Unable to determine CIDv0 for NFT metadata nft.json"_s));
        QVERIFY(capture.hasDebugLine(u"NFT metadata CID: nil"_s));
        // After such a failure the text file still names an earlier document and no longer matches
        // the new nft.json.
        QCOMPARE(fileText(fixture.path(u"nft.json.cid.txt"_s)), u"QmOldDocument"_s);
    }

    // With audio or video the title comes first and the content follows after a blank line.
    // Without media the content stands alone and the title is used only if there is none. The
    // named media files do not exist, so no play time can appear. Markdown removal keeps the text
    // of links, code, table cells and footnotes, but drops pictures, tags and task boxes.
    void coverText_data()
    {
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("text");
        QTest::newRow("audio-without-known-length") << u"gone.mp3"_s << QString() << u"Notes"_s
                                                    << u"Trip\n\nNotes"_s;
        QTest::newRow("video-without-known-length") << QString() << u"gone.mp4"_s << QString()
                                                    << u"Trip"_s;
        QTest::newRow("text-content") << QString() << QString() << u"Notes"_s << u"Notes"_s;
        QTest::newRow("text-empty-content") << QString() << QString() << QString() << u"Trip"_s;
        // The cover shows the words, not the Markdown they were written in.
        QTest::newRow("markdown-removed")
            << QString() << QString()
            << u"# Out *early*\n\nRun `make` and see [the notes](https://example.org/notes) <b>now</b>.\n"
               "![map](map.png)\n\n```sh\nmake all\n```\n\n- one\n- [x] two\n\n| a | b |\n|--|--:|\n| 1 | 2 |\n\n"
               "Noted.[^n]\n\n[^n]: Really.\n"_s
            << u"Out early\n\nRun make and see the notes now.\n\nmake all\n\none\ntwo\n\na b\n1 2\n\nNoted.\n\nReally."_s;
        QTest::newRow("audio-markdown-removed") << u"gone.mp3"_s << QString() << u"**Loud** notes"_s
                                                << u"Trip\n\nLoud notes"_s;
        // Removing the picture leaves no words, so the title steps in just as it does for empty
        // content. The check for emptiness therefore has to follow the removal.
        QTest::newRow("only-a-picture") << QString() << QString() << u"![](map.png)"_s << u"Trip"_s;
    }
    void coverText()
    {
        QFETCH(QString, audio);
        QFETCH(QString, video);
        QFETCH(QString, content);
        QFETCH(QString, text);
        MediaFixture fixture;
        if (!audio.isEmpty())
            fixture.article.audioFilename = audio;
        if (!video.isEmpty())
            fixture.article.videoFilename = video;
        fixture.article.content = content;
        // A set but empty list, which is what the logged [] stands for.
        fixture.article.attachments = QStringList();
        StdoutCapture capture;
        QCOMPARE(CoverImage::coverText(fixture.article), text);
        QVERIFY(capture.hasDebugLine(u"Current attachments in Trip: []"_s));
    }

    // One picture, video or PDF anywhere in the list is enough to make a cover unnecessary. Audio
    // does not count, and an absent list is treated as having nothing to show.
    void needsCover_data()
    {
        QTest::addColumn<std::optional<QStringList>>("attachments");
        QTest::addColumn<bool>("needed");
        QTest::newRow("no-list") << std::optional<QStringList>() << true;
        QTest::newRow("audio-only") << std::optional<QStringList>(QStringList{u"talk.mp3"_s}) << true;
        // Extensions are matched without regard to case, and the audio file listed first does not
        // settle the answer.
        QTest::newRow("picture-upper-case") << std::optional<QStringList>(QStringList{u"talk.mp3"_s, u"Pic.JPG"_s}) << false;
        QTest::newRow("video") << std::optional<QStringList>(QStringList{u"clip.mov"_s}) << false;
        QTest::newRow("pdf") << std::optional<QStringList>(QStringList{u"paper.pdf"_s}) << false;
    }
    void needsCover()
    {
        QFETCH(std::optional<QStringList>, attachments);
        QFETCH(bool, needed);
        MediaFixture fixture;
        fixture.article.attachments = attachments;
        QCOMPARE(CoverImage::needsCoverImage(fixture.article), needed);
    }

    // An audio article on the edition's own template: a drawn cover with the play time, whose
    // identifier becomes the image, while the sound is the animation.
    void audioArticleOnOwnTemplate()
    {
        if (!MediaFixture::hasEncoder())
            QSKIP("ffmpeg is not installed, so no audio can be made for this test");
        NodeCids node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        MediaFixture fixture;
        // The tone is generated by ffmpeg itself, so no sample file is needed. It lasts 61.4
        // seconds, which the cover text shows as 01:01: one minute, one second, the fraction
        // dropped.
        QVERIFY(fixture.encode(u"talk.mp3"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s,
                                               u"sine=frequency=220:duration=61.4"_s}));
        fixture.article.templateName = u"Tindrel"_s;
        fixture.article.audioFilename = u"talk.mp3"_s;
        fixture.article.attachments = QStringList{u"talk.mp3"_s};
        const QString audioCid = node.cidOf(fixture.path(u"talk.mp3"_s));
        fixture.article.cids = CidMap{{u"talk.mp3"_s, audioCid}};

        StdoutCapture capture;
        // The play time sits on its own line between title and content. This test sets no content,
        // so the last line is what the fixture supplies.
        QCOMPARE(CoverImage::coverText(fixture.article),
                 u"Trip\n\n\u2588\u2584\u2585 01:01\n\nA day out."_s);
        // Has to run before coverImageCid(), which identifies the file saved here.
        CoverImage::saveCoverImage(fixture.article);
        QVERIFY(capture.hasPlainLine(u"Image saved successfully at "_s + fixture.path(u"_cover.png"_s)));
        const QImage cover(fixture.path(u"_cover.png"_s));
        QCOMPARE(cover.size(), QSize(512, 512));
        QCOMPARE(cover.pixelColor(5, 5), QColor(Qt::black));    // margin
        QCOMPARE(cover.pixelColor(500, 500), QColor(Qt::black)); // margin
        // Looks for any bright pixel in a strip 168 wide and 48 high, starting at 32, 32. Exact
        // positions would depend on the installed font; the search stops at the first hit.
        bool white = false;
        for (int x = 32; x < 200 && !white; ++x) {
            for (int y = 32; y < 80 && !white; ++y)
                white = cover.pixelColor(x, y).lightness() > 200;
        }
        QVERIFY2(white, "the title is drawn in white at the top left of the text area");

        const std::optional<QString> coverCid = CoverImage::coverImageCid(fixture.article, node.provider());
        // A failed comparison leaves the test function here, so the *coverCid below is reached
        // only when there is a value.
        QCOMPARE(coverCid, std::optional<QString>(node.cidOf(fixture.path(u"_cover.png"_s))));
        QVERIFY(NFTMetadataWriter::saveNFTMetadata(fixture.article, withFlag, coverCid,
                                                   node.provider(), prefix));
        const QJsonObject metadata = readMetadata(fixture);
        // The cover takes the image place although talk.mp3 is the entry in the map; the sound
        // goes to animation_url.
        QCOMPARE(metadata.value(u"image"_s).toString(), prefix + *coverCid);
        QCOMPARE(metadata.value(u"animation_url"_s).toString(), prefix + audioCid);
        QCOMPARE(metadata.value(u"mimeType"_s).toString(), u"audio/mpeg"_s);
        QVERIFY(capture.hasDebugLine(u"Audio NFT for Trip: talk.mp3 coverImageCID: "_s + *coverCid));
    }

    // Covers are drawn only for the edition's own template, and only its articles without
    // attachments or with audio get the cover's identifier.
    void coverOnlyOnOwnTemplate_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<std::optional<QStringList>>("attachments");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<bool>("identified");
        QTest::newRow("own-template-no-attachments") << u"Tindrel"_s
                                                     << std::optional<QStringList>(QStringList()) << true << true;
        // notes.txt is nothing to show, so a cover is drawn, but the list is neither empty nor
        // does it hold audio, so no identifier is given.
        QTest::newRow("own-template-text-file") << u"Tindrel"_s
                                                << std::optional<QStringList>(QStringList{u"notes.txt"_s}) << true << false;
        QTest::newRow("own-template-picture") << u"Tindrel"_s
                                              << std::optional<QStringList>(QStringList{u"a.png"_s}) << false << false;
        QTest::newRow("other-template") << u"Plain"_s << std::optional<QStringList>(QStringList())
                                        << false << false;
    }
    void coverOnlyOnOwnTemplate()
    {
        QFETCH(QString, templateName);
        QFETCH(std::optional<QStringList>, attachments);
        QFETCH(bool, drawn);
        QFETCH(bool, identified);
        MediaFixture fixture;
        fixture.article.templateName = templateName;
        fixture.article.attachments = attachments;
        StdoutCapture capture;
        CoverImage::saveCoverImage(fixture.article);
        QCOMPARE(fixture.exists(u"_cover.png"_s), drawn);
        // Answers for any path without a node and without reading the file, for example
        // Qm_cover.png. A missing identifier can then come only from coverImageCid() itself and
        // not from a failed lookup.
        const CidProvider named = [](const QString &path) -> Result<QString> {
            return u"Qm"_s + QFileInfo(path).fileName();
        };
        QCOMPARE(CoverImage::coverImageCid(fixture.article, named).has_value(), identified);
    }
};

QTEST_MAIN(tst_NFTMetadata)
#include "tst_nftmetadata.moc"
