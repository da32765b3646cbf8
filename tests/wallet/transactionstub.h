/*
 * Every request goes through answer(), which reads the call from the body, echoes its id and
 * replies with an error object or with what add() put in the map. A test fills the map and sets
 * the failing flag before the lookup, hands url() to the code under test, and counts the requests
 * afterwards.
 */
#pragma once

// A JSON-RPC endpoint on 127.0.0.1 answering "eth_getTransactionByHash" with recorded
// transactions (null for any other hash), or with an error reply when told to.

#include "../Namewell/httpstub.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class TransactionStub final
{
public:
    // The handler captures this, so the stub must stay at one address while the server can call
    // it.
    TransactionStub() : m_http([this](const StubRequest &request) { return answer(request); }) {}

    QString url() const { return m_http.base() + QStringLiteral("/"); }
    qsizetype lookups() const { return m_http.requests().size(); }
    // The hash text is the key exactly as recorded, so lookups are case-sensitive and a second
    // transaction with the same hash replaces the first.
    void add(const QJsonObject &transaction) { m_transactions.insert(transaction.value(QStringLiteral("hash")).toString(), transaction); }
    void setFailing(bool failing) { m_failing = failing; }

    // The tip in data/: 0.01 ether with the memo "Tip for vorlet:alice.eth/post".
    static QJsonObject recordedTip()
    {
        QFile file(QStringLiteral(VORLET_TEST_DATA "/tip-transaction.json"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("tip-transaction.json is missing");
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private:
    StubResponse answer(const StubRequest &request)
    {
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), call.value(QStringLiteral("id"))}};
        // Both failures keep HTTP status 200: the caller meets a JSON-RPC error, not a transport
        // error.
        if (m_failing || call.value(QStringLiteral("method")).toString() != QStringLiteral("eth_getTransactionByHash")) {
            reply.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32000}, {QStringLiteral("message"), QStringLiteral("header not found")}});
        } else {
            const QString hash = call.value(QStringLiteral("params")).toArray().at(0).toString();
            reply.insert(QStringLiteral("result"), m_transactions.contains(hash) ? QJsonValue(m_transactions.value(hash)) : QJsonValue());
        }
        return StubResponse{200, QJsonDocument(reply).toJson(QJsonDocument::Compact)};
    }

    HttpStub m_http;
    QMap<QString, QJsonObject> m_transactions;
    bool m_failing = false;
};
