/*
 * Keeps the client's records in one JSON file and its keys in the keychain. Loading and saving
 * handle the file as a whole: a save replaces all three lists, so callers pass the full state and
 * not just a change. The object caches nothing, and each call goes to the disk or the keychain.
 */
#include "clientstore.h"

#include <platform/atomicfile.h>
#include <platform/keychainhelper.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect {

ClientStore::ClientStore(QString folder, QString accountPrefix)
    : m_folder(std::move(folder)), m_prefix(std::move(accountPrefix))
{
}

QString ClientStore::filePath() const
{
    return QDir(m_folder).filePath(u"walletconnect.json"_s);
}

// With the prefix "WalletConnect", kind "symKey" and id "ab12" this gives
// "WalletConnect.symKey.ab12"; an empty id gives just "WalletConnect.symKey". Items are found by
// this name alone, so changing its form would orphan the keys already stored.
QString ClientStore::account(const QString &kind, const QString &id) const
{
    const QString name = m_prefix + u'.' + kind;
    return id.isEmpty() ? name : name + u'.' + id;
}

Result<ClientStore::State> ClientStore::load() const
{
    QFile file(filePath());
    // No file is the normal state of a first launch and counts as success. A file that exists but
    // cannot be opened is an error, so it is not mistaken for an empty state.
    if (!file.exists())
        return State{};
    if (!file.open(QIODevice::ReadOnly))
        return fail(ErrorCode::Io, u"The wallet connections could not be read."_s, file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON whose top level is a list is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail(ErrorCode::Parse, u"The wallet connections file is damaged."_s, filePath());
    const QJsonObject root = document.object();
    State state;
    // A missing list reads as an empty one. An entry that is not an object becomes a record with
    // default values.
    for (const QJsonValue &value : root.value(u"pairings"_s).toArray())
        state.pairings.append(Pairing::fromJson(value.toObject()));
    for (const QJsonValue &value : root.value(u"sessions"_s).toArray())
        state.sessions.append(Session::fromJson(value.toObject()));
    for (const QJsonValue &value : root.value(u"history"_s).toArray())
        state.history.append(RequestRecord::fromJson(value.toObject()));
    return state;
}

Result<> ClientStore::save(const State &state) const
{
    QJsonArray pairings, sessions, history;
    for (const Pairing &pairing : state.pairings)
        pairings.append(pairing.toJson());
    for (const Session &session : state.sessions)
        sessions.append(session.toJson());
    for (const RequestRecord &record : state.history)
        history.append(record.toJson());
    const QJsonObject root{{u"pairings"_s, pairings}, {u"sessions"_s, sessions},
                           {u"history"_s, history}};
    // The folder may not exist before the first save; an existing one is left as it is.
    QDir().mkpath(m_folder);
    return writeFileAtomically(filePath(), QJsonDocument(root).toJson(),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

Result<QByteArray> ClientStore::loadSymKey(const QString &topic) const
{
    return KeychainHelper::shared().loadData(account(u"symKey"_s, topic));
}

Result<> ClientStore::saveSymKey(const QString &topic, const QByteArray &symKey) const
{
    return KeychainHelper::shared().saveData(symKey, account(u"symKey"_s, topic));
}

Result<> ClientStore::removeSymKey(const QString &topic) const
{
    return KeychainHelper::shared().remove(account(u"symKey"_s, topic));
}

Result<RelayIdentity> ClientStore::relayIdentity() const
{
    const QString name = account(u"relayIdentity"_s);
    // Only a seed of exactly 32 bytes is reused; in every other case a new identity is made below.
    if (auto seed = KeychainHelper::shared().loadData(name); seed && seed->size() == 32)
        return RelayIdentity::fromSeed(*seed);
    auto identity = RelayIdentity::generate();
    if (!identity)
        return identity;
    // The new identity is handed out only once its seed is stored. Otherwise the client would use
    // an identity that it could not load again at the next launch.
    if (auto saved = KeychainHelper::shared().saveData(identity->seed(), name); !saved)
        return fail(saved.error());
    return identity;
}

} // namespace Vorlet::WalletConnect
