/*
 * Picks a Content-Type in two steps: a table keyed by the file name's extension, and, when that
 * has no answer, tests on the first bytes. A known extension wins whatever the content is, so a
 * PNG named "a.txt" goes out as plain text. The tests on the bytes run from fixed signatures
 * through container formats and markup to plain text, with application/octet-stream for what looks
 * binary.
 */
#include "contenttype.h"

#include <QHash>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace IpfsNode {

namespace {

// Keys are lower case and without the dot, as contentTypeFor() looks them up; a key written
// otherwise would not be found. The table is built once, on first use, and shared by all threads.
const QHash<QByteArray, QByteArray> &byExtension()
{
    static const QHash<QByteArray, QByteArray> table = {
        {"avif", "image/avif"}, {"css", "text/css; charset=utf-8"}, {"gif", "image/gif"},
        {"htm", "text/html"}, {"html", "text/html"}, {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"},
        {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"}, {"pdf", "application/pdf"}, {"png", "image/png"},
        {"svg", "image/svg+xml"}, {"wasm", "application/wasm"}, {"webp", "image/webp"},
        {"xml", "text/xml; charset=utf-8"}, {"txt", "text/plain; charset=utf-8"},
        {"md", "text/markdown; charset=utf-8"}, {"markdown", "text/markdown; charset=utf-8"},
        {"rss", "application/rss+xml"}, {"atom", "application/atom+xml"}, {"ico", "image/vnd.microsoft.icon"},
        {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"}, {"ogg", "audio/ogg"}, {"wav", "audio/x-wav"},
        {"mp4", "video/mp4"}, {"m4v", "video/x-m4v"}, {"mov", "video/quicktime"}, {"webm", "video/webm"},
        {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"otf", "font/otf"},
        {"zip", "application/zip"}, {"gz", "application/gzip"}, {"csv", "text/csv; charset=utf-8"},
        {"heic", "image/heic"}, {"bmp", "image/bmp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},
        {"map", "application/json"}, {"webmanifest", "application/manifest+json"},
    };
    return table;
}

QByteArray sniff(const QByteArray &head)
{
    struct Magic
    {
        QByteArray prefix;
        QByteArray type;
    };
    // Literals with their length ("_ba"): a prefix holding NUL ("\0asm") must not shrink to
    // nothing, which every file starts with.
    static const Magic magics[] = {
        {"\x89PNG\r\n\x1a\n"_ba, "image/png"}, {"\xff\xd8\xff"_ba, "image/jpeg"}, {"GIF87a"_ba, "image/gif"},
        {"GIF89a"_ba, "image/gif"}, {"%PDF-"_ba, "application/pdf"}, {"PK\x03\x04"_ba, "application/zip"},
        {"\x1f\x8b"_ba, "application/gzip"}, {"ID3"_ba, "audio/mpeg"}, {"OggS"_ba, "audio/ogg"},
        {"\x1a\x45\xdf\xa3"_ba, "video/webm"}, {"wOFF"_ba, "font/woff"}, {"wOF2"_ba, "font/woff2"},
        {"\0asm"_ba, "application/wasm"},
    };
    // No prefix here begins another, so their order does not matter. Formats packed as ZIP
    // archives match the ZIP prefix and are reported as such.
    for (const Magic &magic : magics)
        if (head.startsWith(magic.prefix))
            return magic.type;
    // The four bytes before "ftyp" are a box length that differs between files, so the match
    // starts at offset 4.
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp")
        return "video/mp4";
    // RIFF is a container for several formats, and bytes 4 to 7 hold its length; the name at
    // offset 8 decides. A shorter head yields fewer bytes there and does not match.
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return "image/webp";
    // Trimmed and lowered so that "\n<!DOCTYPE HTML" matches as well.
    const QByteArray start = head.left(512).trimmed().toLower();
    if (start.startsWith("<!doctype html") || start.startsWith("<html"))
        return "text/html";
    // An XML declaration does not name the format, so an "<svg" within these 512 bytes decides;
    // one further on is missed and the file is sent as plain XML.
    if (start.startsWith("<?xml"))
        return start.contains("<svg") ? "image/svg+xml" : "text/xml; charset=utf-8";
    if (start.startsWith("<svg"))
        return "image/svg+xml";
    // Text when the head decodes as UTF-8 (a cut multi-byte sequence at the end is allowed).
    if (head.contains('\0'))
        return "application/octet-stream";
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(head.size() > 8 ? head.chopped(4) : head);
    if (decoder.hasError() || decoded.contains(QChar::ReplacementCharacter))
        return "application/octet-stream";
    // An empty file ends up here too, since none of the tests above match it.
    return "text/plain; charset=utf-8";
}

} // namespace

QByteArray contentTypeFor(const QByteArray &fileName, const QByteArray &head)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    // A dot in first place marks a hidden file, not an extension: ".css" is sniffed, while
    // "a.tar.gz" is looked up as "gz".
    if (dot > 0) {
        // An unknown extension, or none after a final dot, gives an empty value and leaves the
        // choice to sniff().
        const QByteArray type = byExtension().value(fileName.mid(dot + 1).toLower());
        if (!type.isEmpty())
            return type;
    }
    return sniff(head);
}

} // namespace IpfsNode
