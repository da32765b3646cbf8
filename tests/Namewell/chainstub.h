/*
 * Tests store replies under the content of the expected request and point the code at url();
 * answer() then parses each request body and looks up the match. Replies are kept as objects
 * holding either "result" or "error", so answer() merges them into the envelope without telling
 * success from failure.
 */
#pragma once

// A JSON-RPC chain on 127.0.0.1 that answers eth_call, eth_getLogs and eth_getBlockByNumber
// with recorded replies, plus helpers that lay out ABI replies.

#include "httpstub.h"

#include <Namewell/namehash.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class ChainStub final
{
public:
    ChainStub()
        : m_http([this](const StubRequest &request) { return answer(request); })
    {}

    // The fixed registry (lower case, as calls name it), a resolver and an account.
    static inline const QString registry = QStringLiteral("0x00000000000c2e074ec69a0dfb2997ba6c7d2e1e");
    static inline const QString resolverAddress = QStringLiteral("0x4976fb03c32e5b8cfe2b6ccb31c09ba78ebaba41");
    static inline const QString owner = QStringLiteral("0xd8da6bf26964af9d7eed9e03e53415d37aa96045");
    // The hash in hex without "0x", ready to be joined to other call data.
    static QString node(const QString &name) { return QString::fromLatin1(Vorlet::Namewell::namehash(name).toHex()); }

    QString url() const { return m_http.base() + QStringLiteral("/"); }
    const QList<StubRequest> &requests() const { return m_http.requests(); }

    // eth_call replies by "<to>|<data>"; anything unknown answers "0x" (no code there).
    void setCall(const QString &to, const QString &data, const QJsonValue &result)
    {
        // The address is lower-cased here but not in answer(), so a request has to name it in
        // lower case. The data must match exactly, and setting the same pair again replaces the
        // reply.
        m_calls.insert(to.toLower() + u'|' + data, QJsonObject{{QStringLiteral("result"), result}});
    }
    void setCallError(const QString &to, const QString &data, const QJsonObject &error)
    {
        m_calls.insert(to.toLower() + u'|' + data, QJsonObject{{QStringLiteral("error"), error}});
    }
    // Only the first topic selects the logs; address and block range play no part. An unknown
    // topic answers an empty array.
    void setLogs(const QString &topic, const QJsonValue &result) { m_logs.insert(topic, result); }
    // Takes the whole reply object with its "result" or "error" key, unlike setCall() and
    // setLogs(), which wrap a bare result.
    void setBlock(const QString &number, const QJsonObject &reply) { m_blocks.insert(number, reply); }
    void setBlockTime(const QString &number, qint64 seconds)
    {
        // Times travel as hex: 1700000000 becomes "0x6553f100".
        setBlock(number, QJsonObject{{QStringLiteral("result"),
                                      QJsonObject{{QStringLiteral("number"), number},
                                                  {QStringLiteral("timestamp"),
                                                   QString(QStringLiteral("0x") + QString::number(seconds, 16))}}}});
    }

    // Expects digits without "0x"; "20" becomes 62 zeros and then "20". More than 64 digits are
    // not cut.
    static QString word(const QString &hex) { return hex.rightJustified(64, u'0'); }
    static QString addressWord(const QString &address) { return QStringLiteral("0x") + word(address.mid(2).toLower()); }
    // A reply holding one dynamic bytes or string value.
    static QString bytesReply(const QByteArray &bytes)
    {
        // The offset 0x20 (32 bytes) leads to the length word, and the data follows, filled up
        // with zeros to whole words. For "abc" that is length 3 and "616263" with 58 zeros; empty
        // bytes end after a length of zero.
        QString data = QString::fromLatin1(bytes.toHex());
        if (data.size() % 64)
            data += QString(64 - data.size() % 64, u'0');
        return QStringLiteral("0x") + word(QStringLiteral("20")) + word(QString::number(bytes.size(), 16)) + data;
    }
    static QJsonObject revert()
    {
        return QJsonObject{{QStringLiteral("code"), 3}, {QStringLiteral("message"), QStringLiteral("execution reverted")}};
    }

private:
    StubResponse answer(const StubRequest &request)
    {
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        const QString method = call.value(QStringLiteral("method")).toString();
        const QJsonArray params = call.value(QStringLiteral("params")).toArray();
        QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1}};
        // This default also answers methods not handled below.
        QJsonObject body{{QStringLiteral("result"), QStringLiteral("0x")}};
        if (method == QStringLiteral("eth_call")) {
            const QJsonObject tx = params.at(0).toObject();
            body = m_calls.value(tx.value(QStringLiteral("to")).toString() + u'|'
                                     + tx.value(QStringLiteral("data")).toString(),
                                 body);
        } else if (method == QStringLiteral("eth_getLogs")) {
            const QString topic = params.at(0).toObject().value(QStringLiteral("topics")).toArray().at(0).toString();
            body = QJsonObject{{QStringLiteral("result"), m_logs.value(topic, QJsonArray())}};
        } else if (method == QStringLiteral("eth_getBlockByNumber")) {
            // An unknown block is an error, not an empty result.
            body = m_blocks.value(params.at(0).toString(),
                                  QJsonObject{{QStringLiteral("error"), revert()}});
        }
        for (auto it = body.begin(); it != body.end(); ++it)
            reply.insert(it.key(), it.value());
        // Errors come with status 200 as well, since JSON-RPC reports them in the body.
        return StubResponse{200, QJsonDocument(reply).toJson(QJsonDocument::Compact)};
    }

    HttpStub m_http;
    QMap<QString, QJsonObject> m_calls;
    QMap<QString, QJsonValue> m_logs;
    QMap<QString, QJsonObject> m_blocks;
};
