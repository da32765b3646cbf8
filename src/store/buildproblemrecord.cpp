#include "buildproblemrecord.h"

#include "storelog.h"
#include "tr.h"

#include <model/jsoncoder.h>
#include <model/myvorletmodel.h>
#include <platform/atomicfile.h>
#include <platform/plainfile.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorlet::Store::BuildProblemRecord {

// The row shows one reason; the others are kept so that each stands until its post builds.
static constexpr qsizetype maxArticles = 200;
static constexpr qsizetype maxReasonLength = 2000;
// Anything much larger than the bounds above allow is not a record this program wrote.
static constexpr qint64 maxRecordBytes = 1024 * 1024;

QString path(const Model::MyVorletModel &site)
{
    return site.basePath() + u"/buildProblem.json"_s;
}

static QString bounded(const QString &reason, qsizetype length = maxReasonLength)
{
    return reason.size() > length ? reason.left(length - 1) + u'\u2026' : reason;
}

std::optional<Render::BuildProblems::Record> load(const Model::MyVorletModel &site)
{
    const QString file = path(site);
    if (!QFileInfo::exists(file))
        return std::nullopt;
    if (QFileInfo(file).size() > maxRecordBytes) {
        qCWarning(lcVorletStore).noquote() << "Ignoring an oversized build problem record:" << file;
        return std::nullopt;
    }
    const Result<QByteArray> bytes = PlainFile::read(file);
    if (!bytes)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    Render::BuildProblems::Record problems;
    problems.render = bounded(object.value(u"render"_s).toString());
    for (const QJsonValue &entry : object.value(u"articles"_s).toArray()) {
        if (problems.articles.size() >= maxArticles)
            break;
        const QUuid id = Model::JSONCoder::uuidFromString(entry.toObject().value(u"id"_s).toString());
        const QString reason = bounded(entry.toObject().value(u"reason"_s).toString());
        if (!id.isNull() && !reason.isEmpty())
            problems.articles.append({id, reason});
    }
    problems.unfinished = object.value(u"unfinished"_s).toBool();
    if (problems.render.isEmpty() && problems.articles.isEmpty() && !problems.unfinished)
        return std::nullopt;
    return problems;
}

Result<> save(const Model::MyVorletModel &site, const Render::BuildProblems::Record &problems)
{
    const QString file = path(site);
    if (problems.render.isEmpty() && problems.articles.isEmpty() && !problems.unfinished) {
        if (!QFileInfo::exists(file) || QFile::remove(file))
            return {};
        return fail(ErrorCode::Io, Tr::tr("Could not remove the site's build problem record."), file);
    }
    if (!QFileInfo(site.basePath()).isDir()) // a site deleted meanwhile gets no new folder
        return {};
    // Written within the bound it is read with: long reasons (wide characters, escaped control
    // characters) are cut shorter until the record fits, every post and the cut mark kept.
    QByteArray bytes;
    for (qsizetype length = maxReasonLength;; length /= 2) {
        QJsonArray articles;
        for (const auto &[id, reason] : problems.articles) {
            if (articles.size() >= maxArticles)
                break;
            articles.append(QJsonObject{{u"id"_s, Model::JSONCoder::encodeUuid(id)}, {u"reason"_s, bounded(reason, length)}});
        }
        QJsonObject record{{u"articles"_s, articles}, {u"at"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
        if (!problems.render.isEmpty())
            record.insert(u"render"_s, bounded(problems.render, length));
        if (problems.unfinished)
            record.insert(u"unfinished"_s, true);
        bytes = QJsonDocument(record).toJson(QJsonDocument::Compact);
        if (bytes.size() <= maxRecordBytes || length <= 16)
            break;
    }
    return writeFileAtomically(file, bytes);
}

} // namespace Vorlet::Store::BuildProblemRecord
