/*
 * Builds the client from its store, wires the engines together and keeps the store in step with
 * them. Creation loads the records and the relay identity, hands each pairing and session that
 * still has its key to its engine, and opens the relay last. A change signal from the pairing or
 * sign engine then writes the complete state again. Symmetric keys are kept apart from the
 * records, and m_storedKeys tracks which topics have one saved.
 */
#include "walletconnectclient.h"

#include "cryptobytes.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect {

Q_LOGGING_CATEGORY(lcClient, "WalletConnectClient")

Result<std::unique_ptr<WalletConnectClient>> WalletConnectClient::create(const Options &options)
{
    ClientStore store(options.storeFolder, options.accountPrefix);
    auto state = store.load();
    if (!state)
        return fail(state.error());
    auto identity = store.relayIdentity();
    if (!identity)
        return fail(identity.error());
    // The constructor is private, so std::make_unique cannot reach it. Restoring comes before the
    // relay opens, so the engines already hold their topics when the connection starts.
    std::unique_ptr<WalletConnectClient> client(new WalletConnectClient(options, *identity));
    client->restore(*state);
    client->m_relay->open();
    return client;
}

WalletConnectClient::WalletConnectClient(const Options &options, RelayIdentity identity)
    : m_store(options.storeFolder, options.accountPrefix),
      m_relay(std::make_unique<RelayClient>(options.relayUrl, options.projectId, std::move(identity))),
      m_channel(std::make_unique<PeerChannel>(*m_relay)),
      m_pairing(std::make_unique<PairingEngine>(*m_relay, *m_channel)),
      m_sign(std::make_unique<SignEngine>(*m_relay, *m_channel, *m_pairing)),
      m_auth(std::make_unique<AuthEngine>(*m_relay, *m_channel, *m_pairing))
{
    m_pairing->configure(options.metadata);
    connect(m_pairing.get(), &PairingEngine::pairingsChanged, this, &WalletConnectClient::persist);
    connect(m_sign.get(), &SignEngine::sessionsChanged, this, &WalletConnectClient::persist);
}

WalletConnectClient::~WalletConnectClient()
{
    // The engines refer to the channel and the relay: they go first.
    m_auth.reset();
    m_sign.reset();
    m_pairing.reset();
    m_channel.reset();
    m_relay.reset();
}

// A record whose key is missing or not 32 bytes long never reaches its engine, so the next
// persist, which collects from the engines, writes the file without it.
void WalletConnectClient::restore(const ClientStore::State &state)
{
    for (const Pairing &pairing : state.pairings) {
        auto key = m_store.loadSymKey(pairing.topic);
        if (!key || key->size() != 32) {
            qCWarning(lcClient) << "pairing without its key dropped" << CryptoBytes::shortTopic(pairing.topic);
            continue;
        }
        m_pairing->restore(pairing, *key);
        m_storedKeys.insert(pairing.topic);
    }
    for (const Session &session : state.sessions) {
        auto key = m_store.loadSymKey(session.topic);
        if (!key || key->size() != 32) {
            qCWarning(lcClient) << "session without its key dropped" << CryptoBytes::shortTopic(session.topic);
            continue;
        }
        m_sign->restore(session, *key);
        m_storedKeys.insert(session.topic);
    }
    for (const RequestRecord &record : state.history)
        m_sign->restoreRecord(record);
}

void WalletConnectClient::persist()
{
    ClientStore::State state;
    state.pairings = m_pairing->pairings();
    state.sessions = m_sign->sessions();
    state.history = m_sign->historyRecords();
    QSet<QString> topics;
    for (const Pairing &pairing : state.pairings)
        topics.insert(pairing.topic);
    for (const Session &session : state.sessions)
        topics.insert(session.topic);
    // Keys first, so a saved record always finds its key.
    for (const QString &topic : topics) {
        if (m_storedKeys.contains(topic))
            continue;
        // A topic enters m_storedKeys only after a successful save, so a failed one is tried again
        // at the next change.
        if (auto saved = m_store.saveSymKey(topic, m_channel->symKey(topic)); saved)
            m_storedKeys.insert(topic);
        else
            qCWarning(lcClient) << "key not stored for" << CryptoBytes::shortTopic(topic) << saved.error().detail;
    }
    if (auto saved = m_store.save(state); !saved)
        qCWarning(lcClient) << "wallet connections not saved:" << saved.error().detail;
    // Topics that belong to no pairing or session any more: with three stored and two of them
    // live, the third loses its key. A failed removal keeps the topic in the set for the next run.
    const QSet<QString> gone = m_storedKeys - topics;
    for (const QString &topic : gone) {
        if (m_store.removeSymKey(topic))
            m_storedKeys.remove(topic);
    }
}

} // namespace Vorlet::WalletConnect
