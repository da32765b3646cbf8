/*
 * Exercises attachments from their file name to their HTML, thumbnail, type and stored JSON. Tests
 * that need files write them into a temporary folder, wrap that folder in a FolderDraft and hand
 * it to the attachment with setDraft() before asking for a result. The table-driven tests take
 * their rows from the function of the same name ending in _data. A warning logged during a test
 * makes it fail.
 */
#include <model/attachment.h>

#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

// The smallest owner an attachment can have: a folder path and a random id made per object.
// Identity rests on the id alone, so two drafts over the same folder still count as different.
class FolderDraft final : public AttachmentOwner
{
public:
    explicit FolderDraft(const QString &path)
        : m_path(path)
    {
    }
    QUuid draftId() const override { return m_id; }
    QString attachmentsPath() const override { return m_path; }
    bool sameDraft(const AttachmentOwner &other) const override { return other.draftId() == m_id; }

private:
    QString m_path;
    QUuid m_id = QUuid::createUuid();
};

class TestAttachment final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest forgets the pattern when a test function ends, so it is set in init(), which runs
    // before each one, and not once in initTestCase().
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void markup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        // The dash stands in for an empty optional, which keeps "no markup" apart from an empty
        // string. The type travels as an int and is cast back in markup().
        QTest::addColumn<QString>("expected"); // "-" for none
        // The address is one path segment, the text the name itself.
        QTest::newRow("file-with-space") << u"my notes.pdf"_s << int(AttachmentType::File)
                                         << u"<a href=\"my%20notes.pdf\">my notes.pdf</a>"_s;
        // The name is a"><b>x</b>.txt. In the address its quote, angle brackets and slash become
        // %22, %3E, %3C and %2F, so it cannot end the attribute or add a path segment. In the text
        // the quote and brackets become entities, so no bold element appears.
        const QString quote(QChar(u'"'));
        const QString hostile = u"a"_s + quote + u"><b>x</b>.txt"_s;
        const QString escaped = u"a&quot;&gt;&lt;b&gt;x&lt;/b&gt;.txt"_s;
        QTest::newRow("file-name-with-markup") << hostile << int(AttachmentType::File)
                                               << u"<a href="_s + quote + u"a%22%3E%3Cb%3Ex%3C%2Fb%3E.txt"_s + quote + u">"_s
                                                      + escaped + u"</a>"_s;
        // A bare # would start a fragment and leave the address as just "a", so it becomes %23.
        // For images the alt text is the name without its suffix.
        QTest::newRow("image-with-hash") << u"a#1.png"_s << int(AttachmentType::Image)
                                         << u"<img alt=\"a#1\" src=\"a%231.png\">"_s;
        // The percent sign itself must become %25, or a browser would take it for the start of an
        // escape. The accented letter is two bytes in UTF-8, hence %C3%A9.
        QTest::newRow("image-with-percent-and-accent") << u"50% café.png"_s << int(AttachmentType::Image)
                                                       << u"<img alt=\"50% café\" src=\"50%25%20caf%C3%A9.png\">"_s;
        QTest::newRow("file-with-question-mark") << u"why?.pdf"_s << int(AttachmentType::File)
                                                 << u"<a href=\"why%3F.pdf\">why?.pdf</a>"_s;
        // The width is that of the 1024 by 16 picture that markup() writes under this name.
        QTest::newRow("bitmap-image") << u"wide.png"_s << int(AttachmentType::Image)
                                      << u"<img width=\"1024\" alt=\"wide\" src=\"wide.png\">"_s;
        // Only the last suffix goes, so gone.tar.png gives gone.tar. No such file is written, and
        // the markup then has no width but is still produced.
        QTest::newRow("missing-image") << u"gone.tar.png"_s << int(AttachmentType::Image)
                                       << u"<img alt=\"gone.tar\" src=\"gone.tar.png\">"_s;
        // The SVG file states a width of 300, yet no width attribute is expected for it.
        QTest::newRow("vector-image") << u"logo.svg"_s << int(AttachmentType::Image)
                                      << u"<img alt=\"logo\" src=\"logo.svg\">"_s;
        QTest::newRow("video") << u"v.mp4"_s << int(AttachmentType::Video) << u"-"_s;
        QTest::newRow("audio") << u"a.mp3"_s << int(AttachmentType::Audio) << u"-"_s;
    }
    void markup()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QImage(1024, 16, QImage::Format_RGB32).save(dir.filePath(u"wide.png"_s));
        QFile svg(dir.filePath(u"logo.svg"_s));
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns=\"http:" "//www.w3.org/2000/svg\" width=\"300\" height=\"100\"/>");
        // Closing flushes the buffered text, so the file is complete on disk before the attachment
        // looks at it.
        svg.close();
        // Declared before the attachment, the draft is destroyed after it, so the pointer given to
        // setDraft() stays valid for the attachment's whole life.
        FolderDraft draft(dir.path());
        Attachment attachment(name, AttachmentType(type));
        attachment.setDraft(&draft);
        QCOMPARE(attachment.markup().value_or(u"-"_s), expected);
    }

    void thumbnailIsACentredSquare()
    {
        QTemporaryDir dir;
        // The shorter side, 200, is above 128, so the square is 128 by 128. The second picture's
        // shorter side is 40, which is kept.
        QImage(400, 200, QImage::Format_RGB32).save(dir.filePath(u"p.png"_s));
        QImage(40, 60, QImage::Format_RGB32).save(dir.filePath(u"small.png"_s));
        FolderDraft draft(dir.path());
        Attachment large(u"p.png"_s, AttachmentType::Image);
        large.setDraft(&draft);
        large.loadThumbnail();
        QCOMPARE(large.thumbnail().size(), QSize(128, 128));
        Attachment small(u"small.png"_s, AttachmentType::Image);
        small.setDraft(&draft);
        small.loadThumbnail();
        QCOMPARE(small.thumbnail().size(), QSize(40, 40)); // never enlarged
    }

    void fromMIMEType_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<int>("type");
        // An image type is no guarantee of Image: webp is expected to be a plain file. The rows
        // after it show that letter case and parameters after a semicolon make no difference.
        QTest::newRow("webp") << u"image/webp"_s << int(AttachmentType::File);
        QTest::newRow("png") << u"image/png"_s << int(AttachmentType::Image);
        QTest::newRow("png-capitals") << u"IMAGE/PNG"_s << int(AttachmentType::Image);
        QTest::newRow("png-parameter") << u"image/png; q=1"_s << int(AttachmentType::Image);
        QTest::newRow("octet-stream-is-a-file") << u"application/octet-stream"_s << int(AttachmentType::File);
        QTest::newRow("wav") << u"audio/wav"_s << int(AttachmentType::Audio);
        QTest::newRow("avi") << u"video/x-msvideo"_s << int(AttachmentType::Video);
    }
    void fromMIMEType()
    {
        QFETCH(QString, mime);
        QFETCH(int, type);
        QCOMPARE(int(attachmentTypeFromMIMEType(mime)), type);
    }

    void fromFile()
    {
        QTemporaryDir dir;
        // PNG bytes under a .gif name: the suffix and the real format need not agree for the file
        // to count as an image.
        QImage(8, 8, QImage::Format_RGB32).save(dir.filePath(u"a.gif"_s), "PNG");
        QCOMPARE(attachmentTypeFromFile(dir.filePath(u"a.gif"_s)), AttachmentType::Image);
        // None of these four files exists, so the name alone decides, and a name without a suffix
        // falls back to File.
        QCOMPARE(attachmentTypeFromFile(dir.filePath(u"clip.mov"_s)), AttachmentType::Video);
        QCOMPARE(attachmentTypeFromFile(dir.filePath(u"song.ogg"_s)), AttachmentType::Audio);
        QCOMPARE(attachmentTypeFromFile(dir.filePath(u"paper.pdf"_s)), AttachmentType::File);
        QCOMPARE(attachmentTypeFromFile(dir.filePath(u"unknown"_s)), AttachmentType::File);
        // A picture's name counts only with a picture's bytes: text under it is a plain file.
        for (const QString &name : {u"fake.jpg"_s, u"fake.png"_s}) {
            QFile text(dir.filePath(name));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("Not a picture at all, just some words.\n");
            text.close();
            QCOMPARE(attachmentTypeFromFile(text.fileName()), AttachmentType::File);
        }
    }

    void storedFormAndEquality()
    {
        // This is half a second past midnight UTC on 1 January 2001. The JSON holds seconds from
        // that midnight, so 0.5 is expected, which also shows that fractions are kept.
        const QDateTime created = QDateTime::fromMSecsSinceEpoch(978307200500, Qt::UTC);
        Attachment one(u"a.png"_s, AttachmentType::Image, created);
        const QJsonObject json = one.toJson();
        QCOMPARE(json.value(u"created"_s).toDouble(), 0.5);
        std::unique_ptr<Attachment> back(*Attachment::fromJson(json));
        QVERIFY(back->equals(one));
        // Equal attachments must hash alike, or a hash container could hold both or fail to find
        // one.
        QCOMPARE(qHash(*back), qHash(one));
        // The two objects differ in the capital of the type and in having a created field. Neither
        // may yield an attachment.
        QVERIFY(!Attachment::fromJson({{u"name"_s, u"a"_s}, {u"type"_s, u"Image"_s}, {u"created"_s, 0}}));
        QVERIFY(!Attachment::fromJson({{u"name"_s, u"a"_s}, {u"type"_s, u"image"_s}}));

        // Equality takes in the draft: one side without a draft is unequal, two different drafts
        // are unequal, and the same draft on both sides makes them equal again. The folders need
        // not exist, as only the ids matter here.
        FolderDraft first(u"/x"_s), second(u"/y"_s);
        back->setDraft(&first);
        QVERIFY(!back->equals(one));
        one.setDraft(&second);
        QVERIFY(!back->equals(one));
        one.setDraft(&first);
        QVERIFY(back->equals(one));
    }
};

QTEST_MAIN(TestAttachment)
#include "tst_attachment.moc"
