#pragma once

// A WalletConnect client whose answers the test sets: pairings and sessions it holds, which
// pings, disconnections and clean-ups succeed, and the request history; its streams are
// emitted by the test. It records what the manager asked of it.

#include <wallet/walletclient.h>

#include <QHash>
#include <QSet>
#include <QStringList>

class ScriptedClient final : public Vorlet::Wallet::WalletClient
{
public:
    QList<Vorlet::WalletConnect::Pairing> pairingList;
    QList<Vorlet::WalletConnect::Session> sessionList;
    QSet<QString> answeringPings;   // topics whose peer answers
    QSet<QString> failingTopics;    // pairings and sessions whose disconnection fails
    bool cleanupFails = false;
    QHash<qint64, Vorlet::WalletConnect::RequestRecord> records;
    QStringList calls; // "ping <topic>", "disconnect pairing <topic>", ...

    QList<Vorlet::WalletConnect::Pairing> pairings() const override { return pairingList; }
    QCoro::Task<Vorlet::Result<>> ping(QString topic) override
    {
        calls.append(QStringLiteral("ping ") + topic);
        if (answeringPings.contains(topic))
            co_return Vorlet::Result<>();
        co_return Vorlet::fail(Vorlet::ErrorCode::Timeout, QStringLiteral("The wallet did not answer."));
    }
    QCoro::Task<Vorlet::Result<>> disconnectPairing(QString topic) override
    {
        calls.append(QStringLiteral("disconnect pairing ") + topic);
        if (failingTopics.contains(topic))
            co_return Vorlet::fail(Vorlet::ErrorCode::Network, QStringLiteral("The relay did not answer."));
        pairingList.removeIf([&](const auto &p) { return p.topic == topic; });
        co_return Vorlet::Result<>();
    }
    QList<Vorlet::WalletConnect::Session> sessions() const override { return sessionList; }
    QCoro::Task<Vorlet::Result<>> disconnectSession(QString topic) override
    {
        calls.append(QStringLiteral("disconnect session ") + topic);
        if (failingTopics.contains(topic))
            co_return Vorlet::fail(Vorlet::ErrorCode::Network, QStringLiteral("The relay did not answer."));
        sessionList.removeIf([&](const auto &s) { return s.topic == topic; });
        co_return Vorlet::Result<>();
    }
    Vorlet::Result<> cleanup() override
    {
        calls.append(QStringLiteral("cleanup"));
        if (cleanupFails)
            return Vorlet::fail(Vorlet::ErrorCode::Io, QStringLiteral("The sessions could not be forgotten."));
        sessionList.clear();
        return {};
    }
    std::optional<Vorlet::WalletConnect::RequestRecord> history(qint64 id) const override
    {
        if (!records.contains(id))
            return std::nullopt;
        return records.value(id);
    }
};
