#pragma once

#include "clientrecords.h"
#include "pairinguri.h"

#include <platform/result.h>

#include <QHash>
#include <QObject>

#include <QCoroTask>

namespace Vorlet::WalletConnect {

class PeerChannel;
class RelayClient;
struct RpcMessage;

// The pairings of this client: made as a "wc:" link for a wallet to scan, pinged and deleted
// over the relay; it answers the peer's pings and deletions.
class PairingEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PairingEngine)
public:
    static constexpr qint64 inactiveLifetime = 300;       // 5 minutes until a wallet uses it
    static constexpr qint64 activeLifetime = 30 * 86400; // 30 days once in use

    PairingEngine(RelayClient &relay, PeerChannel &channel, QObject *parent = nullptr);

    void configure(const AppMetadata &metadata) { m_metadata = metadata; }
    const AppMetadata &metadata() const { return m_metadata; }

    // A new pairing, subscribed, with its link.
    [[nodiscard]] QCoro::Task<Result<PairingUri>> create(QList<QStringList> methods);
    QList<Pairing> pairings() const;
    bool contains(const QString &topic) const { return m_pairings.contains(topic); }
    void activate(const QString &topic, const AppMetadata &peer);
    // Completes when the peer answers within 30 s.
    [[nodiscard]] QCoro::Task<Result<>> ping(QString topic);
    // Tells the peer and forgets the pairing (also when the peer is not reached).
    [[nodiscard]] QCoro::Task<Result<>> disconnect(QString topic);
    // Restores a pairing from the store.
    void restore(const Pairing &pairing, const QByteArray &symKey);

Q_SIGNALS:
    void pairingsChanged();
    void pairingDeleted(const QString &topic);

private:
    void onRequest(const QString &topic, const RpcMessage &request);
    QCoro::Task<> answer(QString topic, RpcMessage request);
    QCoro::Task<> subscribeQuietly(QString topic);

    RelayClient &m_relay;
    PeerChannel &m_channel;
    AppMetadata m_metadata;
    QHash<QString, Pairing> m_pairings;
};

} // namespace Vorlet::WalletConnect
