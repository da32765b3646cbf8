/*
 * Keeps two small JSON files in a site's folder: the reason of a failed publish, and a marker for
 * a publish under way. Each writer either replaces its file atomically or removes it, and a file
 * already gone counts as removed, so clearing may be repeated. The reason is read back leniently,
 * every doubt ending in no reason. Of the marker only its presence is read; its time is just
 * recorded.
 */
#include "publishproblem.h"

#include "storelog.h"
#include "tr.h"

#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <platform/atomicfile.h>
#include <platform/plainfile.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorlet::Store::PublishProblem {

// A reason is a sentence or two; anything much larger is not a record this program wrote.
static constexpr qint64 maxRecordBytes = 64 * 1024;
// Escaped, a character takes at most 6 bytes: a reason this long always fits the bound.
static constexpr qsizetype maxReasonLength = 4000;

QString path(const Model::MyVorletModel &site)
{
    return site.basePath() + u"/publishProblem.json"_s;
}

std::optional<QString> load(const Model::MyVorletModel &site)
{
    const QString file = path(site);
    if (!QFileInfo::exists(file))
        return std::nullopt;
    // Checked before the read, so a huge file is never brought into memory; exactly 65536 bytes
    // still pass.
    if (QFileInfo(file).size() > maxRecordBytes) {
        qCWarning(lcVorletStore).noquote() << "Ignoring an oversized publish problem record:" << file;
        return std::nullopt;
    }
    const Result<QByteArray> bytes = PlainFile::read(file);
    if (!bytes)
        return std::nullopt;
    // Broken JSON, a missing key or a value that is not text each come out of this chain as an
    // empty string, so the one test below covers them all.
    const QString reason = QJsonDocument::fromJson(*bytes).object().value(u"reason"_s).toString();
    if (reason.isEmpty())
        return std::nullopt;
    return reason;
}

Result<> save(const Model::MyVorletModel &site, const QString &reason)
{
    const QString file = path(site);
    if (reason.isEmpty()) {
        if (!QFileInfo::exists(file) || QFile::remove(file))
            return {};
        return fail(ErrorCode::Io, Tr::tr("Could not remove the site's publish problem record."), file);
    }
    if (!QFileInfo(site.basePath()).isDir()) // a site deleted meanwhile gets no new folder
        return {};
    // A reason of 4000 characters is kept whole; one of 4001 becomes its first 3999 and the
    // ellipsis, 4000 again.
    const QJsonObject record{
        {u"reason"_s, reason.size() > maxReasonLength ? reason.left(maxReasonLength - 1) + u'\u2026' : reason},
        {u"at"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
    };
    return writeFileAtomically(file, QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QString underwayPath(const Model::MyVorletModel &site)
{
    return site.basePath() + u"/publishUnderway.json"_s;
}

Result<> noteUnderway(const Model::MyVorletModel &site, bool underway)
{
    const QString file = underwayPath(site);
    if (!underway) {
        if (!QFileInfo::exists(file) || QFile::remove(file))
            return {};
        return fail(ErrorCode::Io, Tr::tr("Could not remove the site's publish record."), file);
    }
    if (!QFileInfo(site.basePath()).isDir())
        return {};
    const QJsonObject record{{u"at"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    return writeFileAtomically(file, QJsonDocument(record).toJson(QJsonDocument::Compact));
}

bool wasUnderway(const Model::MyVorletModel &site)
{
    return PlainFile::exists(underwayPath(site));
}

} // namespace Vorlet::Store::PublishProblem
