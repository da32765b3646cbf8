/*
 * Checks names before they become files or links. checkedAttachmentName() reduces a name to its
 * last part and refuses what cannot be a file name; attachmentPathIn() builds on it, but takes
 * only names that were bare from the start, and also looks at a link already standing at that
 * path.
 */
#include "checkednames.h"

#include "tr.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

static constexpr qsizetype maximumNameBytes = 255;

Result<QString> checkedAttachmentName(const QString &name)
{
    // A "\" is a character of the name ("it's \"quoted\".png"), except in a Windows path that
    // an old browser sends whole ("C:\Users\a\b.png", "\\server\share\b.png").
    static const QRegularExpression windowsPath(u"\\A(?:[A-Za-z]:\\\\|\\\\\\\\)"_s);
    const qsizetype folder = windowsPath.match(name).hasMatch() ? name.lastIndexOf(u'\\') : -1;
    // The later of the two separators wins: "a/b.png" gives "b.png", and "C:\Users\a\b.png" gives
    // "b.png" as well. With neither, cut is -1 and the whole name stays; a name ending in "/"
    // leaves nothing and is refused below.
    const qsizetype cut = qMax(name.lastIndexOf(u'/'), folder);
    const QString bare = name.mid(cut + 1);
    const auto refuse = [&] {
        return fail(VorletError::WriterUnsupportedAttachmentTypeError, ErrorCode::Invalid,
                    Tr::tr("\"%1\" cannot be used as the name of an attachment.").arg(name),
                    u"attachment name: "_s + name);
    };
    if (bare.isEmpty() || bare == u"."_s || bare == u".."_s)
        return refuse();
    for (const QChar c : bare) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return refuse();
    }
    // The limit counts UTF-8 bytes, not characters: 127 times "é" is 254 bytes and passes, 128
    // times is 256 and is refused.
    if (bare.toUtf8().size() > maximumNameBytes)
        return refuse();
    return bare;
}

Result<QString> attachmentPathIn(const QString &folder, const QString &name)
{
    const Result<QString> bare = checkedAttachmentName(name);
    if (!bare)
        return fail(bare.error());
    // Refuse anything that is not the plain name (a caller passing "a/b" must not get "b").
    if (*bare != name)
        return fail(VorletError::WriterUnsupportedAttachmentTypeError, ErrorCode::Invalid,
                    Tr::tr("\"%1\" cannot be used as the name of an attachment.").arg(name),
                    u"attachment name with a folder: "_s + name);
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = base + u'/' + *bare;
    const QFileInfo info(path);
    // The link need not have an existing target to be checked. Its target's folder is compared
    // with the attachment folder after links in that folder's own path are resolved; a folder that
    // does not exist has no canonical path, so the plain one is used.
    if (info.isSymLink()) {
        const QString target = QFileInfo(info.symLinkTarget()).absolutePath();
        const QString canonicalBase = QFileInfo(base).canonicalFilePath();
        if (QDir::cleanPath(target) != (canonicalBase.isEmpty() ? base : canonicalBase))
            return fail(VorletError::WriterUnsupportedAttachmentTypeError, ErrorCode::Invalid,
                        Tr::tr("\"%1\" cannot be used as the name of an attachment.").arg(name),
                        u"attachment link leaving its folder: "_s + path);
    }
    return path;
}

bool isValidSlug(const QString &slug)
{
    static const QRegularExpression pattern(u"^[a-z0-9-]+$"_s);
    return pattern.match(slug).hasMatch();
}

} // namespace Vorlet::Model
