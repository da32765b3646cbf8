/*
 * Keeps the pinned identifiers as the keys of one JSON object in pins.json. Nothing is cached:
 * each call reads the file again, and add and remove write it back whole under the repository's
 * lock, while pins and isPinned read without taking it.
 */
#include "pinstore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

QJsonObject readPins(const Repo &repo)
{
    QFile file(repo.filePath(u"pins.json"_s));
    // A file that is missing or does not parse reads as no pins.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Pins are keyed by the version 1 text so both spellings of one DAG meet.
QString keyFor(const Cid &cid)
{
    return cid.toV1().toString();
}

} // namespace

PinStore::PinStore(const Repo &repo) : m_repo(repo) {}

QList<Cid> PinStore::pins() const
{
    QList<Cid> out;
    const QJsonObject pins = readPins(m_repo);
    for (auto it = pins.begin(); it != pins.end(); ++it)
        if (const auto cid = Cid::parse(it.key().toLatin1()))
            out.append(*cid);
    return out;
}

bool PinStore::isPinned(const Cid &cid) const
{
    // Finds pinned roots only; a block beneath one answers false.
    return readPins(m_repo).contains(keyFor(cid));
}

Vorlet::Result<> PinStore::add(const Cid &cid)
{
    // The lock spans read and write: otherwise two adds could start from the same set and the
    // later write would drop the other's pin.
    return m_repo.locked([&]() -> Vorlet::Result<> {
        QJsonObject pins = readPins(m_repo);
        pins[keyFor(cid)] = u"recursive"_s;
        return writeAtomically(m_repo.filePath(u"pins.json"_s), QJsonDocument(pins).toJson());
    });
}

Vorlet::Result<> PinStore::remove(const Cid &cid)
{
    return m_repo.locked([&]() -> Vorlet::Result<> {
        QJsonObject pins = readPins(m_repo);
        if (!pins.contains(keyFor(cid)))
            return fail(ErrorCode::Invalid, u"not pinned or pinned indirectly"_s);
        pins.remove(keyFor(cid));
        return writeAtomically(m_repo.filePath(u"pins.json"_s), QJsonDocument(pins).toJson());
    });
}

} // namespace IpfsNode
