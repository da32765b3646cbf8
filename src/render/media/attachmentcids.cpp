/*
 * Collects the CIDs of an article's attachments through a provider that the caller passes in.
 * updateAttachmentCids() settles the list of names, asks needsUpdate() and only then runs
 * attachmentCids(), so the provider is not called while the stored map is good. The article is not
 * changed; the returned update carries what to store.
 */
#include "attachmentcids.h"

#include "medialog.h"
#include "publicfolder.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Render::AttachmentCids {

std::optional<QString> fileCid(const PublicFolder &folder, const QString &name,
                               const CidProvider &provider)
{
    const std::optional<QString> path = folder.existingFilePath(name);
    if (!path)
        return std::nullopt;
    const Result<QString> cid = provider(*path);
    if (!cid || cid->isEmpty())
        return std::nullopt;
    return *cid;
}

// Each listed name needs an entry that starts with "Qm". Entries for names outside the list do not
// count, so a map of a.png and b.png satisfies a list of a.png alone.
bool needsUpdate(const MediaArticle &article, const QStringList &names)
{
    const QString prefix = u"CID Update for "_s + article.title + u": NEEDED because "_s;
    if (!article.cids || article.cids->isEmpty()) {
        if (names.isEmpty())
            return false;
        MediaLog::debug(prefix + u"cids is nil"_s);
        return true;
    }
    for (const QString &name : names) {
        const auto entry = article.cids->constFind(name);
        if (entry == article.cids->cend()) {
            MediaLog::debug(prefix + name + u" is missing"_s);
            return true;
        }
        if (!entry->startsWith(u"Qm"_s)) {
            MediaLog::debug(prefix + name + u" is not CIDv0"_s);
            return true;
        }
    }
    return false;
}

QMap<QString, QString> attachmentCids(const MediaArticle &article, const QStringList &names,
                                      const CidProvider &provider)
{
    const PublicFolder folder(article.publicFolder);
    QMap<QString, QString> cids;
    for (const QString &name : names) {
        const std::optional<QString> path = folder.existingFilePath(name);
        if (!path)
            continue;
        const Result<QString> cid = provider(*path);
        if (cid && !cid->isEmpty()) {
            MediaLog::debug(u"CID for "_s + name + u": "_s + *cid);
            cids.insert(name, *cid);
        } else {
            // The name stays out of the map, so once that map is stored, needsUpdate() reports it
            // again and the provider gets another try.
            MediaLog::debug(u"Unable to determine CID for "_s + name);
        }
    }
    return cids;
}

CidUpdate updateAttachmentCids(const MediaArticle &article, const CidProvider &provider)
{
    CidUpdate update;
    const QStringList cover = {coverImageName};
    if (article.attachments && article.attachments->isEmpty() && article.usesTindrelTemplate())
        update.attachments = cover;

    QStringList names = article.attachments.value_or(QStringList());
    if (names.isEmpty() && article.usesTindrelTemplate())
        names = cover;

    // An unset update.cids tells the caller that the stored map can stay; a set one holds the
    // results for the whole list, not just the names that were lacking.
    if (needsUpdate(article, names)) {
        MediaLog::debug(u"CID Update for "_s + article.title + u": NEEDED"_s);
        update.cids = attachmentCids(article, names, provider);
    } else {
        MediaLog::debug(u"CID Update for "_s + article.title + u": NOT NEEDED"_s);
    }
    return update;
}

} // namespace Vorlet::Render::AttachmentCids
