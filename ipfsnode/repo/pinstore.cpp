#include "pinstore.h"

#include <formats/regularfile.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// The pin list; none yet when the file is missing. A file that does not read as a list is
// damaged: it fails, so that no change writes a list made from nothing over it.
Vorlet::Result<QJsonObject> readPins(const Repo &repo)
{
    const QString path = repo.filePath(u"pins.json"_s);
    auto bytes = readRegularFile(path, 1 << 30);
    if (!bytes && bytes.error().code == ErrorCode::NotFound)
        return QJsonObject();
    if (!bytes)
        return fail(ErrorCode::Io, u"cannot read the pin list: "_s + bytes.error().message);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (!document.isObject()) {
        const QString reason = error.error == QJsonParseError::NoError ? u"not an object"_s : error.errorString();
        return fail(ErrorCode::Parse, u"the pin list "_s % path % u" is damaged ("_s % reason
                                          % u"); it is left as it is"_s);
    }
    return document.object();
}

// Pins are keyed by the version 1 text so both spellings of one DAG meet.
QString keyFor(const Cid &cid)
{
    return cid.toV1().toString();
}

} // namespace

PinStore::PinStore(const Repo &repo) : m_repo(repo) {}

Vorlet::Result<> PinStore::add(const Cid &cid)
{
    return m_repo.locked([&]() -> Vorlet::Result<> {
        auto pins = readPins(m_repo);
        if (!pins)
            return fail(pins.error());
        pins->insert(keyFor(cid), u"recursive"_s);
        return writeAtomically(m_repo.filePath(u"pins.json"_s), QJsonDocument(*pins).toJson());
    });
}

Vorlet::Result<> PinStore::remove(const Cid &cid)
{
    return m_repo.locked([&]() -> Vorlet::Result<> {
        auto pins = readPins(m_repo);
        if (!pins)
            return fail(pins.error());
        if (!pins->contains(keyFor(cid)))
            return fail(ErrorCode::Invalid, u"not pinned or pinned indirectly"_s);
        pins->remove(keyFor(cid));
        return writeAtomically(m_repo.filePath(u"pins.json"_s), QJsonDocument(*pins).toJson());
    });
}

Vorlet::Result<QList<Cid>> PinStore::list() const
{
    auto pins = readPins(m_repo);
    if (!pins)
        return fail(pins.error());
    QList<Cid> cids;
    for (auto it = pins->constBegin(); it != pins->constEnd(); ++it) {
        if (const auto cid = Cid::parse(it.key().toLatin1()))
            cids.append(*cid);
    }
    return cids;
}

} // namespace IpfsNode
