/*
 * Decides whether an article can be listed by looking at each attachment in its public folder.
 * isBroken() walks the names, tests each path from the cheapest check (does it exist) to the
 * dearest (reading the content), and sets one flag that it returns at the end. Dangling links,
 * empty files and saved error replies go through removeBroken(); a failure there or on opening a
 * file ends the walk with that error.
 */
#include "attachmentcheck.h"

#include "sitesnapshot.h"

#include <render/debugline.h>
#include <render/media/publicfolder.h>

#include <QFile>
#include <QFileInfo>

namespace Vorlet::Render::AttachmentCheck {

using namespace Qt::StringLiterals;

bool isGatewayErrorReply(const QByteArray &bytes)
{
    // Case counts, but the order and distance of the two phrases do not.
    return bytes.contains("no link named") && bytes.contains("under");
}

static void report(const QString &text)
{
    debugLine(u"Attachments check: "_s + text);
}

// Deletes a broken file; the article is broken either way.
static Result<> removeBroken(const QString &file)
{
    report(file + u" is broken, removing"_s);
    QFile target(file);
    if (!target.remove())
        return fail(ErrorCode::Io, u"A broken attachment could not be removed."_s, file + u": "_s + target.errorString());
    return {};
}

Result<bool> isBroken(const SiteArticle &article)
{
    // No list at all differs from an empty one: an empty list is still reported, then runs through
    // the loop without a pass and gives false.
    if (!article.attachments)
        return false;
    const QStringList &names = *article.attachments;
    report(article.id.toString(QUuid::WithoutBraces).toUpper() + u" has "_s + QString::number(names.size())
           + u" attachments"_s);
    const PublicFolder folder(article.publicFolder);
    bool broken = false;
    // A broken attachment does not end the loop, so one call reports and clears them all. An error
    // return does end it, and files removed before it stay removed.
    for (const QString &name : names) {
        // A name that is not one plain file name never becomes a path (nor gets deleted).
        const std::optional<QString> file = folder.filePath(name);
        if (!file) {
            report(name + u" is not a file name of the article, skipped"_s);
            continue;
        }
        const QFileInfo info(*file);
        // exists() follows links, so it is false for a dangling link too; isSymLink() tells the
        // two cases apart.
        if (!info.exists() && !info.isSymLink()) {
            report(*file + u" does not exist"_s);
            broken = true;
            continue;
        }
        if (!info.exists()) { // a link to nothing: the link itself goes, like an empty file
            report(*file + u" is a dangling link"_s);
            if (Result<> removed = removeBroken(*file); !removed)
                return fail(removed.error());
            broken = true;
            continue;
        }
        if (!info.isFile()) { // a folder (or device) is no attachment; it stays where it is
            report(*file + u" is not a file"_s);
            broken = true;
            continue;
        }
        const qint64 size = info.size();
        if (size <= 0) {
            report(*file + u" is empty"_s);
            if (Result<> removed = removeBroken(*file); !removed)
                return fail(removed.error());
            broken = true;
            continue;
        }
        // A file of 1000 bytes passes unread, one of 999 is read whole below; the limit keeps
        // readAll() small.
        if (size >= smallFileLimit) {
            report(*file + u" is OK"_s);
            continue;
        }
        QFile source(*file);
        if (!source.open(QIODevice::ReadOnly))
            return fail(ErrorCode::Io, u"An attachment could not be read."_s, *file + u": "_s + source.errorString());
        if (isGatewayErrorReply(source.readAll())) {
            report(*file + u" is a broken link"_s);
            if (Result<> removed = removeBroken(*file); !removed)
                return fail(removed.error());
            broken = true;
            continue;
        }
        report(*file + u" is OK"_s);
    }
    if (broken)
        report(article.id.toString(QUuid::WithoutBraces).toUpper()
               + u" has broken attachments, removing article from public site"_s);
    return broken;
}

} // namespace Vorlet::Render::AttachmentCheck
