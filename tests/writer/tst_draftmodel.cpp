/*
 * Tests the draft model against real folders: decoding and writing its record, taking in and
 * removing attachments, finishing copies that were cut off, starting a draft from an article, the
 * content fingerprint, the preview page and removal. Most tests make a site fixture, create a
 * draft in it, act on the draft, and then compare three views that must agree: the object in
 * memory, the stored record and the files in the attachments folder. A second load from the same
 * folder shows what really reached the disk. Warnings fail a test unless it announced them
 * beforehand.
 */
#include "writerfixture.h"

#include <model/attachmentlimits.h>
#include <model/jsoncoder.h>
#include <writer/draftmodel.h>
#include <writer/incomingnote.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using Vorlet::Writer::DraftModel;

static const QString sampleId = u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s;

static QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

// A record with each optional field set. The tables derive their rows from it by changing one
// thing at a time, so a failing row points at that one change.
static QJsonObject fullRecord()
{
    return {{u"id"_s, sampleId},
            {u"date"_s, 730000000.5},
            {u"title"_s, u"Ridge"_s},
            {u"content"_s, u"Up *high*"_s},
            {u"attachments"_s, QJsonArray{QJsonObject{{u"name"_s, u"a.png"_s}, {u"type"_s, u"image"_s}, {u"created"_s, 730000001.0}}}},
            {u"heroImage"_s, u"a.png"_s},
            {u"tags"_s, QJsonObject{{u"walks"_s, u"Walks"_s}}},
            {u"externalLink"_s, u"https://example.org/"_s}};
}

// Takes the object by value, so the caller's copy stays as it was. Undefined means that the key is
// absent, which is a different case from a key that is present with null.
static QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// Keeps the draft's own order, so that comparisons also check where an attachment stands in the
// list.
static QStringList names(const DraftModel &draft)
{
    QStringList list;
    for (const Attachment *attachment : draft.attachments())
        list.append(attachment->name());
    return list;
}

// Hidden files are included so that a leftover ".incoming-" file shows up. The list is sorted by
// name and so says nothing about the order of the attachments.
static QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class TestDraftModel final : public QObject
{
    Q_OBJECT

private:
    // Hands the new draft to the caller, who owns it. Failure ends the run through qFatal, because
    // QVERIFY contains a plain return and cannot be used in a function that returns a value.
    // Callers declare the fixture first, so the draft is destroyed before the site it belongs to.
    static std::unique_ptr<DraftModel> newDraft(SiteFixture &fixture)
    {
        Result<DraftModel *> made = DraftModel::createForMyVorlet(*fixture.site);
        if (!made)
            qFatal("%s", qPrintable(made.error().detail));
        return std::unique_ptr<DraftModel>(*made);
    }

private Q_SLOTS:
    // Test mode sends the standard paths to separate test locations, away from the user's own
    // data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Qt forgets the pattern at the end of each test function, so it is set again before each one.
    // A message announced with ignoreMessage does not count as a failure.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void decodeRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("dateIsNow");
        QTest::addColumn<QString>("hero");
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("tagCount");
        const QJsonObject full = fullRecord();
        QTest::newRow("full") << json(full) << true << false << u"a.png"_s << u"https://example.org/"_s << 1;
        // Absent and null optionals are separate rows with the same outcome: the current time as
        // date, no hero image, no link and no tags.
        QJsonObject absent = full;
        for (const QString &key : {u"date"_s, u"heroImage"_s, u"tags"_s, u"externalLink"_s})
            absent.remove(key);
        QTest::newRow("optionals-absent") << json(absent) << true << true << QString() << QString() << 0;
        QJsonObject nulls = full;
        for (const QString &key : {u"date"_s, u"heroImage"_s, u"tags"_s, u"externalLink"_s})
            nulls.insert(key, QJsonValue::Null);
        QTest::newRow("optionals-null") << json(nulls) << true << true << QString() << QString() << 0;
        QTest::newRow("unknown-key-ignored") << json(with(full, u"colour"_s, u"red"_s)) << true << false << u"a.png"_s
                                             << u"https://example.org/"_s << 1;
        // These four keys are required: without any one of them the whole record is refused and no
        // default steps in.
        for (const QString &key : {u"id"_s, u"title"_s, u"content"_s, u"attachments"_s})
            QTest::newRow(qPrintable(u"missing-"_s + key)) << json(with(full, key, QJsonValue::Undefined)) << false
                                                           << false << QString() << QString() << 0;
        QTest::newRow("title-not-text") << json(with(full, u"title"_s, 3)) << false << false << QString() << QString() << 0;
        QTest::newRow("date-as-text") << json(with(full, u"date"_s, u"2024-01-01"_s)) << false << false << QString()
                                      << QString() << 0;
        // One attachment of an unknown kind refuses the whole record. This is stricter than the
        // treatment of an unsafe name at load, where just that attachment is left out.
        QTest::newRow("unknown-attachment-kind")
            << json(with(full, u"attachments"_s,
                         QJsonArray{QJsonObject{{u"name"_s, u"a.mov"_s}, {u"type"_s, u"movie"_s}, {u"created"_s, 1.0}}}))
            << false << false << QString() << QString() << 0;
        QTest::newRow("attachment-without-created")
            << json(with(full, u"attachments"_s, QJsonArray{QJsonObject{{u"name"_s, u"a.png"_s}, {u"type"_s, u"image"_s}}}))
            << false << false << QString() << QString() << 0;
        // Well-formed JSON, but with an array at the top instead of an object.
        QTest::newRow("not-an-object") << "[1, 2]"_ba << false << false << QString() << QString() << 0;
    }
    void decodeRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, loads);
        QFETCH(bool, dateIsNow);
        QFETCH(QString, hero);
        QFETCH(QString, link);
        QFETCH(int, tagCount);
        // Taken before decoding, to have a lower bound for a date that decode() fills in from the
        // clock.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        Result<DraftModel::Decoded> decoded = DraftModel::decode(record);
        QCOMPARE(bool(decoded), loads);
        if (!decoded)
            return;
        QCOMPARE(decoded->fields.id, QUuid::fromString(sampleId));
        QCOMPARE(decoded->fields.title, u"Ridge"_s);
        // The default date gets a second of slack. For a stored date the half second matters:
        // QCOMPARE tolerates about one part in 10^12, which is under a millisecond here, so a
        // decoder that dropped the fraction would fail.
        if (dateIsNow)
            QVERIFY(decoded->fields.date >= before.addSecs(-1));
        else
            QCOMPARE(JSONCoder::referenceSeconds(decoded->fields.date), 730000000.5);
        QCOMPARE(decoded->fields.heroImage.value_or(QString()), hero);
        QCOMPARE(decoded->fields.externalLink, link);
        QCOMPARE(decoded->fields.tags.size(), tagCount);
        QCOMPARE(decoded->attachments.size(), 1);
        QCOMPARE(decoded->attachments.first()->name(), u"a.png"_s);
        // The decoded attachments are plain pointers that no draft has taken over yet, so the test
        // deletes them.
        qDeleteAll(decoded->attachments);
    }

    // Written with the shared encoder: "heroImage" only when set, "tags" and "externalLink"
    // always; a saved draft loads back equal.
    void writeAndLoadBack()
    {
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        QCOMPARE(QDir(draft->basePath()).path(), fixture.site->draftsPath() + u'/' + draft->idString());
        QVERIFY(QFileInfo(draft->attachmentsPath()).isDir());
        // The record is read before any save(): creating the draft has already written it.
        const QJsonObject stored = *JSONCoder::readObjectFile(draft->infoPath());
        // QJsonObject returns its keys sorted, hence the alphabetical list. There is no
        // "heroImage" because the draft has no image yet.
        QCOMPARE(QStringList(stored.keys()),
                 (QStringList{u"attachments"_s, u"content"_s, u"date"_s, u"externalLink"_s, u"id"_s, u"tags"_s, u"title"_s}));
        QCOMPARE(stored.value(u"id"_s).toString(), draft->idString());

        SourceFiles sources;
        // The first image added becomes the hero image, which is why the key is in the file after
        // save().
        QVERIFY(draft->addAttachment(sources.image(u"a.png"_s), AttachmentType::Image));
        draft->setTitle(u"Ridge"_s);
        draft->setTags({{u"walks"_s, u"Walks"_s}});
        QVERIFY(draft->save());
        QVERIFY(JSONCoder::readObjectFile(draft->infoPath())->contains(u"heroImage"_s));

        Result<DraftModel *> loaded = DraftModel::loadForMyVorlet(draft->basePath(), *fixture.site);
        QVERIFY(loaded);
        std::unique_ptr<DraftModel> again(*loaded);
        QCOMPARE(again->fields(), draft->fields());
        QCOMPARE(names(*again), QStringList{u"a.png"_s});
        // The attachments of the loaded draft must point back to that draft, not to the one that
        // wrote the file.
        QCOMPARE(again->attachments().first()->draft(), again.get());
        QVERIFY(again->equals(*draft)); // same id, different objects
    }

    // A copy into the draft cut off by a kill leaves its temporary file: the next load removes
    // it and keeps the attachments.
    void aCutOffCopyGoesAtTheNextLoad()
    {
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        SourceFiles sources;
        QVERIFY(draft->addAttachment(sources.image(u"a.png"_s), AttachmentType::Image));
        QVERIFY(draft->save());
        // The name follows the pattern of a temporary copy. There is no note beside it, so nothing
        // says where the file came from and all the load can do is remove it.
        QFile cutOff(draft->attachmentsPath() + u"/.incoming-1b4e28ba-2fa1-11d2-883f-0016d3cca427"_s);
        QVERIFY(cutOff.open(QIODevice::WriteOnly));
        QVERIFY(cutOff.write(QByteArray(4096, '\0')) == 4096);
        cutOff.close();
        Result<DraftModel *> loaded = DraftModel::loadForMyVorlet(draft->basePath(), *fixture.site);
        QVERIFY(loaded);
        std::unique_ptr<DraftModel> again(*loaded);
        // filesIn() lists hidden files too, so this also proves that the temporary file is gone.
        QCOMPARE(filesIn(draft->attachmentsPath()), QStringList{u"a.png"_s});
        QCOMPARE(names(*again), QStringList{u"a.png"_s});
    }

    // A copy cut off by a kill leaves its temporary file and its note of what was copied. The
    // next load copies the file again, on a worker, while it is there and is still the file the
    // user added, and records it; otherwise it only logs. A note cannot pull in another file: a
    // link in the file's place or on its way, a file replaced or changed since, one over the
    // bound, are refused. Either way the draft keeps its words and nothing of the copy is left.
    void aCutOffCopyIsMadeAgain_data()
    {
        QTest::addColumn<QString>("source");   // in the source folder; "gone.mp4" never made
        QTest::addColumn<QByteArray>("note");  // empty: the note the copy writes; SOURCE: its path
        QTest::addColumn<QString>("since");    // what happens to the source after the note
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("level");        // of the line logged, with `logged`
        QTest::addColumn<QString>("logged");
        // "both" is the outcome when the copy is made again, "first" when just the attachment
        // saved earlier remains. The names happen to be in alphabetical order, so one list serves
        // for the attachments and for the files on disk.
        const QStringList both{u"a.png"_s, u"film.mp4"_s};
        const QStringList first{u"a.png"_s};
        const int info = QtInfoMsg;
        const int warning = QtWarningMsg;
        QTest::newRow("source-there") << u"film.mp4"_s << QByteArray() << QString() << both << info << u"Copied .* again"_s;
        // A source that is gone, or that is now a folder, is logged as information. A source that
        // is there but refused gives a warning.
        QTest::newRow("source-gone") << u"gone.mp4"_s << QByteArray() << QString() << first << info << u"is gone"_s;
        QTest::newRow("source-a-folder") << u"folder.mp4"_s << QByteArray() << QString() << first << info << u"is gone"_s;
        QTest::newRow("source-too-large") << u"huge.mp4"_s << QByteArray() << QString() << first << warning << u"refused"_s;
        QTest::newRow("source-a-link") << u"link.mp4"_s << QByteArray() << QString() << first << warning << u"refused"_s;
        // "via" is a link to a folder that does hold a film.mp4, so the path leads to a regular
        // file. The link in the middle of the path is what gets it refused.
        QTest::newRow("link-on-the-way") << u"via/film.mp4"_s << QByteArray() << QString() << first << warning << u"refused"_s;
        QTest::newRow("source-changed-since") << u"film.mp4"_s << QByteArray() << u"append"_s << first << warning << u"refused"_s;
        QTest::newRow("source-replaced-since") << u"film.mp4"_s << QByteArray() << u"replace"_s << first << warning << u"refused"_s;
        // The JSON breaks off in the middle, as a note would whose writing was interrupted.
        QTest::newRow("note-corrupt") << u"film.mp4"_s << R"({"source": "/tmp/film.mp4", "name": )"_ba << QString() << first
                                      << warning << u"Leaving out a cut-off copy"_s;
        QTest::newRow("note-names-another-file")
            << u"film.mp4"_s << R"({"source": "/etc/passwd", "name": "film.mp4", "type": "video"})"_ba << QString()
            << first << warning << u"Leaving out a cut-off copy"_s;
        // The path is the right one, but nothing tells whether the file there is still the one the
        // user added.
        QTest::newRow("note-without-the-identity")
            << u"film.mp4"_s << R"({"source": "SOURCE", "name": "film.mp4", "type": "video"})"_ba << QString() << first
            << warning << u"Leaving out a cut-off copy"_s;
        // Trailing spaces are legal in JSON, so the padding leaves the text well formed while its
        // length goes over the bound.
        QTest::newRow("note-too-large")
            << u"film.mp4"_s
            << R"({"source": "SOURCE", "name": "film.mp4", "type": "video"})"_ba + QByteArray(Writer::maxIncomingNoteBytes, ' ')
            << QString() << first << warning << u"Leaving out a cut-off copy"_s;
    }
    void aCutOffCopyIsMadeAgain()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, note);
        QFETCH(QString, since);
        QFETCH(QStringList, expected);
        QFETCH(int, level);
        QFETCH(QString, logged);
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        SourceFiles sources;
        QVERIFY(draft->addAttachment(sources.image(u"a.png"_s), AttachmentType::Image));
        draft->setTitle(u"Crossing"_s);
        QVERIFY(draft->save());
        const QByteArray film(256 * 1024, 'f');
        sources.bytes(u"film.mp4"_s, film);
        QVERIFY(QDir().mkpath(sources.path(u"folder.mp4"_s)));
        // resize() sets the length without writing data, so a file one byte over the attachment
        // bound costs almost no disk space.
        QFile huge(sources.path(u"huge.mp4"_s)); // sparse: nothing is written
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(maxAttachmentBytes + 1));
        huge.close();
        // Links to a file outside what the user added.
        QVERIFY(QDir().mkpath(sources.path(u"elsewhere"_s)));
        sources.bytes(u"elsewhere/film.mp4"_s, "not for the draft");
        QVERIFY(QFile::link(sources.path(u"elsewhere/film.mp4"_s), sources.path(u"link.mp4"_s)));
        QVERIFY(QFile::link(sources.path(u"elsewhere"_s), sources.path(u"via"_s)));

        const QString cutOff = draft->attachmentsPath() + u"/.incoming-1b4e28ba-2fa1-11d2-883f-0016d3cca427"_s;
        // The first 4096 bytes of the film stand for a copy that was interrupted. The final
        // comparison with the whole film shows that the copy was not just this piece renamed.
        sources.bytes(u"partial"_s, film.left(4096));
        QVERIFY(QFile::copy(sources.path(u"partial"_s), cutOff));
        // The note lies beside the temporary file, under the same name with a suffix. The suffix
        // is a UTF-16 array, hence the conversion.
        const QString notePath = cutOff + QString::fromUtf16(Writer::incomingNoteSuffix);
        if (note.isEmpty()) {
            // The identity is taken now, before the source is altered below, as the interrupted
            // copy would have done. If the source cannot be opened, zeros fill the field so that
            // the note is still complete.
            const auto opened = Writer::openChosenFile(sources.path(source));
            const Writer::FileIdentity identity = opened ? opened->second : Writer::FileIdentity{0, 0, 0, 0};
            QVERIFY(Writer::saveIncomingNote(notePath, {sources.path(source), QFileInfo(source).fileName(),
                                                        AttachmentType::Video, identity}));
        } else {
            // The table cannot know the path, since the source folder is made for each row, so the
            // placeholder is replaced here.
            note.replace("SOURCE", sources.path(source).toUtf8());
            QFile file(notePath);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(note) == note.size());
        }
        // Four more bytes change the length of the file that the note describes.
        if (since == u"append"_s) {
            QFile file(sources.path(source));
            QVERIFY(file.open(QIODevice::Append) && file.write("more") == 4);
        } else if (since == u"replace"_s) {
            // The replacement has the same bytes, length and name as the original. It is
            // nevertheless a different file, and only the recorded identity can tell them apart.
            sources.bytes(u"other.mp4"_s, film);
            QVERIFY(QFile::remove(sources.path(source)) && QFile::rename(sources.path(u"other.mp4"_s), sources.path(source)));
        }
        // This has to come before the load. It exempts the expected line from the rule that
        // warnings fail, and it also makes the test fail if the line never appears.
        QTest::ignoreMessage(QtMsgType(level), QRegularExpression(logged));

        Result<DraftModel *> loaded = DraftModel::loadForMyVorlet(draft->basePath(), *fixture.site);
        QVERIFY(loaded);
        std::unique_ptr<DraftModel> again(*loaded);
        QCOMPARE(again->title(), u"Crossing"_s);
        // The load does not wait for the copy.
        QCOMPARE(names(*again), QStringList{u"a.png"_s});
        // The spy can be set up after the load because no event loop has run in between, so a
        // result from the worker cannot have been delivered yet. The signal is expected for
        // refused copies as well, not just for successful ones.
        QSignalSpy resumed(again.get(), &DraftModel::cutOffCopiesResumed);
        QVERIFY(resumed.wait(20'000));
        QCOMPARE(names(*again), expected);
        QCOMPARE(filesIn(draft->attachmentsPath()), expected);
        Result<DraftModel *> reread = DraftModel::loadForMyVorlet(draft->basePath(), *fixture.site);
        QVERIFY(reread);
        QCOMPARE(names(*std::unique_ptr<DraftModel>(*reread)), expected); // the draft was saved
        if (expected.contains(u"film.mp4"_s)) {
            // The film was appended after a.png, and it keeps the type that its note gave.
            QCOMPARE(again->attachments().last()->type(), AttachmentType::Video);
            QFile copied(draft->attachmentsPath() + u"/film.mp4"_s);
            QVERIFY(copied.open(QIODevice::ReadOnly));
            QVERIFY(copied.readAll() == film);
        }
    }

    // A sparse file of nearly the bound is copied again as it is, holes kept, without the
    // load waiting for it.
    void aSparseFileIsCopiedAgainSparse()
    {
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        QVERIFY(draft->save());
        SourceFiles sources;
        // One byte below the bound, so the file is still accepted; the "source-too-large" row
        // above uses one byte more than the bound.
        const qint64 size = maxAttachmentBytes - 1;
        QFile sparse(sources.path(u"disk.img"_s));
        // Data is written at the two ends alone: "head" at the start and "tail" in the last four
        // bytes. What lies between is a hole that reads as zeros.
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.write("head") == 4 && sparse.resize(size)
                && sparse.seek(size - 4) && sparse.write("tail") == 4);
        sparse.close();
        const auto opened = Writer::openChosenFile(sparse.fileName());
        QVERIFY(opened);
        const QString cutOff = draft->attachmentsPath() + u"/.incoming-1b4e28ba-2fa1-11d2-883f-0016d3cca427"_s;
        QVERIFY(Writer::saveIncomingNote(cutOff + QString::fromUtf16(Writer::incomingNoteSuffix),
                                         {sparse.fileName(), u"disk.img"_s, AttachmentType::File, opened->second}));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"Copied .* again"_s));

        Result<DraftModel *> loaded = DraftModel::loadForMyVorlet(draft->basePath(), *fixture.site);
        QVERIFY(loaded);
        std::unique_ptr<DraftModel> again(*loaded);
        // Still empty right after the load, since the copy is left to the worker.
        QCOMPARE(names(*again), QStringList());
        QSignalSpy resumed(again.get(), &DraftModel::cutOffCopiesResumed);
        QVERIFY(resumed.wait(60'000));
        QCOMPARE(names(*again), QStringList{u"disk.img"_s});
        const QString copy = draft->attachmentsPath() + u"/disk.img"_s;
        struct stat status{};
        QCOMPARE(::stat(QFile::encodeName(copy).constData(), &status), 0);
        QCOMPARE(qint64(status.st_size), size);
        // st_blocks counts units of 512 bytes whatever the block size of the file system. Less
        // than 1 MiB in use means that the hole was kept; a copy that wrote out the zeros would
        // take up nearly the full size.
        QVERIFY2(qint64(status.st_blocks) * 512 < 1024 * 1024, qPrintable(QString::number(qint64(status.st_blocks) * 512)));
        QFile copied(copy);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.read(4), "head"_ba);
        QVERIFY(copied.seek(size - 4));
        QCOMPARE(copied.read(4), "tail"_ba);
    }

    // Each added file is in "Draft.json" at once: one cut off after it keeps it.
    void anAddedFileIsRecordedAtOnce()
    {
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        SourceFiles sources;
        QVERIFY(draft->addAttachment(sources.bytes(u"notes.pdf"_s), AttachmentType::File));
        // There is no save() before this load, so the attachment is on record because
        // addAttachment() wrote it.
        Result<DraftModel *> loaded = DraftModel::loadForMyVorlet(draft->basePath(), *fixture.site);
        QVERIFY(loaded);
        QCOMPARE(names(*std::unique_ptr<DraftModel>(*loaded)), QStringList{u"notes.pdf"_s});
        QCOMPARE(filesIn(draft->attachmentsPath()), QStringList{u"notes.pdf"_s});
    }

    void folderIdWins()
    {
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        // Renaming the folder leaves the id inside the record as it was, so that the two disagree.
        const QString other = fixture.site->draftsPath() + u"/9C3B9D1A-0000-4000-8000-00000000000A"_s;
        QVERIFY(QDir().rename(draft->basePath(), other));
        Result<DraftModel *> loaded = DraftModel::loadForMyVorlet(other, *fixture.site);
        QVERIFY(loaded);
        std::unique_ptr<DraftModel> moved(*loaded);
        QCOMPARE(moved->idString(), u"9C3B9D1A-0000-4000-8000-00000000000A"_s);
        QCOMPARE(moved->basePath(), other);
        // Loading takes the id from the folder but does not rewrite the record: the old id is
        // still in the file.
        QCOMPARE(JSONCoder::readObjectFile(other + u"/Draft.json"_s)->value(u"id"_s).toString(), draft->idString());
    }

    // An attachment name in "Draft.json" that is not a plain file name is left out.
    void unsafeStoredNameLeftOut()
    {
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        // Starts from the draft's own record so that the attachment list is the one thing out of
        // the ordinary.
        QJsonObject record = draft->toJson();
        record.insert(u"attachments"_s, QJsonArray{QJsonObject{{u"name"_s, u"../../vorlet.json"_s}, {u"type"_s, u"file"_s},
                                                               {u"created"_s, 1.0}},
                                                   QJsonObject{{u"name"_s, u"ok.pdf"_s}, {u"type"_s, u"file"_s},
                                                               {u"created"_s, 1.0}}});
        QVERIFY(JSONCoder::writeObjectFile(draft->infoPath(), record));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Leaving out the attachment"_s));
        Result<DraftModel *> loaded = DraftModel::loadForMyVorlet(draft->basePath(), *fixture.site);
        QVERIFY(loaded);
        std::unique_ptr<DraftModel> again(*loaded);
        // One bad name does not cost the draft its other attachments. No ok.pdf was put in the
        // folder, so this also shows that loading keeps a listed name whether or not the file
        // exists.
        QCOMPARE(names(*again), QStringList{u"ok.pdf"_s});
    }

    void editDraftFromArticle()
    {
        SiteFixture fixture;
        MyArticleModel *article = fixture.addArticle(u"Ridge"_s, 3, u"Text"_s);
        article->update([](MyArticleFields &f) {
            f.tags = StringMap{{u"walks"_s, u"Walks"_s}};
            f.heroImage = u"view.png"_s;
        });
        // Names of files that are produced for a published article. They lie in the article's
        // folder beside the user's files and must not turn into attachments of the draft.
        for (const QString &generated : {u"index.html"_s, u"simple.html"_s, u"article.json"_s, u"nft.json"_s,
                                         u"nft.json.cid.txt"_s, u"_videoThumbnail.png"_s, u"_grid.jpg"_s, u"_grid.png"_s,
                                         u"_cover.png"_s, u"_preview.png"_s, u"article.md"_s})
            fixture.writeFile(article, generated, "generated");
        Result<DraftModel *> onlyGenerated = DraftModel::createFromArticle(*article);
        QVERIFY(onlyGenerated);
        QVERIFY(names(**onlyGenerated).isEmpty());
        // remove() takes away the stored draft and leaves the object to the caller, hence the
        // separate delete. Both drafts of this test use the folder named after the article, so the
        // first has to go before the second is made.
        QVERIFY((*onlyGenerated)->remove());
        delete *onlyGenerated;

        fixture.writeImage(article, u"view.png"_s, QSize(30, 20), Qt::red);
        fixture.writeFile(article, u"notes.pdf"_s, "%PDF-1.4");
        Result<DraftModel *> made = DraftModel::createFromArticle(*article);
        QVERIFY(made);
        std::unique_ptr<DraftModel> draft(*made);
        // The folder carries the article's id while the draft has an id of its own. Code that
        // looks for the draft of an article must therefore go by the folder, not by the draft's
        // id.
        QCOMPARE(draft->basePath(), fixture.site->articleDraftsPath() + u'/' + article->idString());
        QVERIFY(draft->id() != article->id());
        QCOMPARE(names(*draft), (QStringList{u"notes.pdf"_s, u"view.png"_s}));
        QCOMPARE(filesIn(draft->attachmentsPath()), (QStringList{u"notes.pdf"_s, u"view.png"_s}));
        QCOMPARE(draft->fields().tags, (StringMap{{u"walks"_s, u"Walks"_s}}));
        QCOMPARE(draft->heroImage(), u"view.png"_s);
        QCOMPARE(draft->date(), article->article().created);
        QVERIFY(QFile::exists(draft->infoPath()));
    }

    // The digest is sha256sum's of the documented text.
    void fingerprintDigest()
    {
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        SourceFiles sources;
        // Added in reverse alphabetical order, so that the sorting done by the fingerprint can be
        // seen.
        QVERIFY(draft->addAttachment(sources.image(u"b.png"_s), AttachmentType::Image));
        QVERIFY(draft->addAttachment(sources.bytes(u"a.pdf"_s), AttachmentType::File));
        // 10:30 at one hour east of UTC is 09:30 UTC, which is the time that appears in the text.
        draft->setDate(QDateTime(QDate(2024, 3, 1), QTime(10, 30), QTimeZone(3600)));
        draft->setTitle(u"Grüße"_s);
        draft->setContent(u"Line\nnext"_s);
        draft->setTags({{u"birds"_s, u"Birds"_s}, {u"walks"_s, u"Walks"_s}});
        // The parts follow one another without separators: date, title, content, attachment names,
        // tag keys and hero image. Names and keys are joined by commas within their own part, so
        // "birds,walks" runs straight into "b.png". Any change to this layout changes the digest
        // of existing drafts.
        const QByteArray text = u"2024-03-01 09:30:00 +0000Grüße" "Line\nnexta.pdf,b.pngbirds,walksb.png"_s.toUtf8();
        // Set up just before the call, so that it counts only what the fingerprint itself emits.
        // Asking for the fingerprint is not a pure read: it reorders the attachments and announces
        // that once.
        QSignalSpy reordered(draft.get(), &DraftModel::changed);
        QCOMPARE(draft->contentFingerprint().toUtf8(), text);
        QCOMPARE(names(*draft), (QStringList{u"a.pdf"_s, u"b.png"_s})); // sorted in place
        QCOMPARE(reordered.count(), 1);

        QProcess sha256sum;
        sha256sum.start(u"sha256sum"_s);
        sha256sum.write(text);
        // sha256sum reads until the end of its input, so without this it would wait on and never
        // print.
        sha256sum.closeWriteChannel();
        QVERIFY(sha256sum.waitForFinished());
        // The output is the digest as 64 hex digits followed by a file name, which is cut off
        // here.
        QCOMPARE(draft->contentSHA256(), QString::fromLatin1(sha256sum.readAllStandardOutput().left(64)));
    }

    void fingerprintChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("changes");
        QTest::newRow("attachment-added") << u"attachment"_s << true;
        QTest::newRow("tag-added") << u"tag"_s << true;
        QTest::newRow("hero-changed") << u"hero"_s << true;
        // The link and the scroll position are not part of the fingerprint text, so a change to
        // either leaves the digest as it was.
        QTest::newRow("external-link") << u"link"_s << false;
        QTest::newRow("scroll-position") << u"scroll"_s << false;
    }
    void fingerprintChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, changes);
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        SourceFiles sources;
        const QString before = draft->contentSHA256();
        if (change == u"attachment"_s)
            QVERIFY(draft->addAttachment(sources.bytes(u"a.pdf"_s), AttachmentType::File));
        else if (change == u"tag"_s)
            draft->setTags({{u"walks"_s, u"Walks"_s}});
        else if (change == u"hero"_s)
            draft->setHeroImage(u"x.png"_s);
        else if (change == u"link"_s)
            draft->setExternalLink(u"https://example.org/"_s);
        else
            draft->setScrollerOffset(0.5f);
        QCOMPARE(draft->contentSHA256() != before, changes);
    }

    void isEmpty()
    {
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        draft->setTags({{u"a"_s, u"A"_s}});
        draft->setHeroImage(u"x.png"_s);
        draft->setExternalLink(u"https://example.org/"_s);
        // Tags, a hero image and a link do not make a draft count as filled; a single character of
        // content does.
        QVERIFY(draft->isEmpty());
        draft->setContent(u"x"_s);
        QVERIFY(!draft->isEmpty());
    }

    // One table of the attachment rules: each row a list of steps, then the list, the hero
    // image and the folder's files.
    void attachmentRules_data()
    {
        QTest::addColumn<QStringList>("steps"); // add:<file>:<kind> | data:<name>:<mime> | own:<name> | del:<name>
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("hero");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("lastError"); // the VorletError of the last step, -1 for none
        QTest::newRow("first-image-is-hero") << QStringList{u"add:photo.jpg:image"_s} << QStringList{u"photo.jpg"_s}
                                             << u"photo.jpg"_s << QStringList{u"photo.jpg"_s} << -1;
        QTest::newRow("second-image-keeps-hero") << QStringList{u"add:a.png:image"_s, u"add:b.png:image"_s}
                                                 << QStringList{u"a.png"_s, u"b.png"_s} << u"a.png"_s
                                                 << QStringList{u"a.png"_s, u"b.png"_s} << -1;
        // Adding a name again replaces its entry and moves it to the end: a, b, a gives b, a. The
        // hero image stays a.png, and the file list looks unchanged because it is sorted.
        QTest::newRow("same-name-once-at-end") << QStringList{u"add:a.png:image"_s, u"add:b.png:image"_s, u"add:a.png:image"_s}
                                               << QStringList{u"b.png"_s, u"a.png"_s} << u"a.png"_s
                                               << QStringList{u"a.png"_s, u"b.png"_s} << -1;
        // A new video takes the place of the earlier one in the list, but the file of the earlier
        // one stays in the folder. The hero image ends up empty even though an image was added.
        QTest::newRow("one-video") << QStringList{u"add:one.mp4:video"_s, u"add:a.png:image"_s, u"add:two.mp4:video"_s}
                                   << QStringList{u"a.png"_s, u"two.mp4"_s} << QString()
                                   << QStringList{u"a.png"_s, u"one.mp4"_s, u"two.mp4"_s} << -1;
        // A .tiff image is stored as PNG under the new extension. The next row shows that the test
        // of the extension is case-sensitive: .TIFF is kept as it is.
        QTest::newRow("tiff-becomes-png") << QStringList{u"add:scan.tiff:image"_s} << QStringList{u"scan.png"_s}
                                          << u"scan.png"_s << QStringList{u"scan.png"_s} << -1;
        QTest::newRow("upper-case-tiff-kept") << QStringList{u"add:scan.TIFF:image"_s} << QStringList{u"scan.TIFF"_s}
                                              << u"scan.TIFF"_s << QStringList{u"scan.TIFF"_s} << -1;
        QTest::newRow("no-extension-refused") << QStringList{u"add:README:file"_s} << QStringList() << QString()
                                              << QStringList() << int(VorletError::WriterUnsupportedAttachmentTypeError);
        // Unlike an added image file, an image that arrives as data does not become the hero
        // image, even when it is the first.
        QTest::newRow("data-never-hero") << QStringList{u"data:pic.png:image/png"_s} << QStringList{u"pic.png"_s}
                                         << QString() << QStringList{u"pic.png"_s} << -1;
        QTest::newRow("data-plain-text-is-file") << QStringList{u"data:a.txt:text/plain"_s} << QStringList{u"a.txt"_s}
                                                 << QString() << QStringList{u"a.txt"_s} << -1;
        QTest::newRow("data-video-drops-video") << QStringList{u"add:one.mp4:video"_s, u"data:two.webm:video/webm"_s}
                                                << QStringList{u"two.webm"_s} << QString()
                                                << QStringList{u"one.mp4"_s, u"two.webm"_s} << -1;
        // Names that come with data are not taken on trust: one that climbs out of the folder, or
        // an absolute one in the next row, is refused and leaves no file behind.
        QTest::newRow("data-parent-name-refused") << QStringList{u"data:../x:text/plain"_s} << QStringList() << QString()
                                                  << QStringList() << int(VorletError::WriterUnsupportedAttachmentTypeError);
        QTest::newRow("data-absolute-name-refused") << QStringList{u"data:/tmp/x.png:image/png"_s} << QStringList()
                                                    << QString() << QStringList()
                                                    << int(VorletError::WriterUnsupportedAttachmentTypeError);
        // Source and destination are the same file here. A copy that first cleared the destination
        // would destroy it.
        QTest::newRow("own-file-added-again-kept") << QStringList{u"add:a.png:image"_s, u"own:a.png"_s}
                                                   << QStringList{u"a.png"_s} << u"a.png"_s << QStringList{u"a.png"_s} << -1;
        // With the hero image removed, the field is cleared; the remaining b.png does not move up
        // in its place.
        QTest::newRow("remove-hero-clears-it") << QStringList{u"add:a.png:image"_s, u"add:b.png:image"_s, u"del:a.png"_s}
                                               << QStringList{u"b.png"_s} << QString() << QStringList{u"b.png"_s} << -1;
        QTest::newRow("remove-unknown-nothing") << QStringList{u"add:a.png:image"_s, u"del:zzz.png"_s}
                                                << QStringList{u"a.png"_s} << u"a.png"_s << QStringList{u"a.png"_s} << -1;
    }
    void attachmentRules()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, names);
        QFETCH(QString, hero);
        QFETCH(QStringList, files);
        QFETCH(int, lastError);
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        SourceFiles sources;
        std::optional<Error> error;
        for (const QString &step : std::as_const(steps)) {
            const QStringList part = step.split(u':');
            const QString name = part.value(1);
            // Reset at each step, so what is compared at the end is the error of the last step
            // alone.
            error.reset();
            // Starts as a success holding null. Deleting returns no result to store, so that step
            // counts as free of errors.
            Result<Attachment *> added = nullptr;
            if (part[0] == u"add"_s) {
                // Images need a source with real picture data, since adding one may convert it;
                // for the other kinds any bytes will do.
                const bool image = part[2] == u"image"_s;
                const QString source = image ? sources.image(name) : sources.bytes(name);
                added = draft->addAttachment(source, *attachmentTypeFromRaw(part[2]));
            } else if (part[0] == u"data"_s) {
                // Takes what lies between the first and the last colon as the name and the last
                // part as the MIME type: "data:../x:text/plain" gives "../x" and "text/plain".
                added = draft->addAttachmentFromData("some bytes", step.section(u':', 1, -2), part.last());
            } else if (part[0] == u"own"_s) {
                added = draft->addAttachment(draft->attachmentsPath() + u'/' + name, AttachmentType::Image);
            } else {
                draft->deleteAttachment(name);
            }
            if (!added)
                error = added.error();
        }
        // The leading colons reach the helper at file level, which the fetched variable of the
        // same name hides.
        QCOMPARE(::names(*draft), names);
        QCOMPARE(draft->heroImage().value_or(QString()), hero);
        QCOMPARE(filesIn(draft->attachmentsPath()), files);
        QCOMPARE(error ? int(error->kind) : -1, lastError);
    }

    void preview()
    {
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        QVERIFY(draft->renderPreview());
        QFile empty(draft->previewPath());
        QVERIFY(empty.open(QIODevice::ReadOnly));
        const QString emptyPage = QString::fromUtf8(empty.readAll());
        QVERIFY(emptyPage.contains(u"function scrollPosition("_s));
        // An empty draft still gets a complete page with its script; just the body has nothing but
        // white space in it.
        QVERIFY(QRegularExpression(u"<body>\\s*</body>"_s).match(emptyPage).hasMatch());

        draft->setContent(u"Look at *this*:\n\n![ridge](ridge.png)"_s);
        // The second rendering writes to the same path, so the page is opened and read afresh.
        QVERIFY(draft->renderPreview());
        QFile page(draft->previewPath());
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QVERIFY(html.contains(u"<em>this</em>"_s));
        QVERIFY(html.contains(u"src=\"ridge.png\""_s)); // resolves beside the page, in Attachments
        QCOMPARE(QFileInfo(draft->previewPath()).dir().path(), draft->attachmentsPath());
    }

    void removeTwiceAndDetach()
    {
        SiteFixture fixture;
        std::unique_ptr<DraftModel> draft = newDraft(fixture);
        // A second object for the same draft, as the site's list would hold it. Removing through
        // the first must also take this one off the list, so the match cannot rest on the address
        // of the object.
        auto *listed = *DraftModel::loadForMyVorlet(draft->basePath(), *fixture.site);
        fixture.site->setDrafts(QList<QObject *>{listed});
        QVERIFY(draft->remove());
        QVERIFY(!QFileInfo::exists(draft->basePath()));
        QVERIFY(fixture.site->drafts()->isEmpty());
        // The folder is already gone, and removing again still reports success.
        QVERIFY(draft->remove());

        MyArticleModel *article = fixture.addArticle(u"Edit me"_s, 4);
        auto *edit = *DraftModel::createFromArticle(*article);
        article->setDraft(edit);
        // Removing the draft clears the article's link to it but does not delete the object, which
        // the test does itself afterwards.
        QVERIFY(edit->remove());
        QVERIFY(!article->draft());
        delete edit;
    }
};

// Unlike QTEST_GUILESS_MAIN, this sets up a GUI application when Qt Gui or Widgets is in use; the
// tests here work with images.
QTEST_MAIN(TestDraftModel)
#include "tst_draftmodel.moc"
