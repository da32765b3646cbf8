#pragma once

// The DNS wire form the tests' DNS servers speak: the question of a query, and a TXT answer
// (or "no such name") to it.

#include <QByteArray>
#include <QByteArrayList>
#include <QtEndian>

#include <optional>

namespace DnsWire {

struct Question
{
    QByteArray name; // lower case, no final dot
    quint16 type = 0;
    qsizetype end = 0; // where the question ends in the query
};

inline std::optional<Question> question(const QByteArray &query)
{
    if (query.size() < 17)
        return std::nullopt;
    qsizetype at = 12;
    QByteArrayList labels;
    while (at < query.size() && query.at(at) != 0) {
        const int length = uchar(query.at(at));
        labels.append(query.mid(at + 1, length));
        at += 1 + length;
    }
    const qsizetype end = at + 1 + 4;
    if (end > query.size())
        return std::nullopt;
    return Question{labels.join('.').toLower(), qFromBigEndian<quint16>(query.constData() + at + 1), end};
}

// The reply to `query` holding `texts` as TXT records kept for `ttl` seconds; none is "no such name".
inline QByteArray txtReply(const QByteArray &query, const Question &asked, const QByteArrayList &texts, quint32 ttl)
{
    QByteArray reply = query.left(2);
    reply += texts.isEmpty() ? QByteArray("\x81\x83", 2) : QByteArray("\x81\x80", 2);
    reply += QByteArray("\x00\x01", 2);
    reply += char(texts.size() >> 8);
    reply += char(texts.size() & 0xFF);
    reply += QByteArray(4, 0);
    reply += query.mid(12, asked.end - 12);
    for (const QByteArray &text : texts) {
        reply += QByteArray("\xC0\x0C\x00\x10\x00\x01", 6);
        for (int shift = 24; shift >= 0; shift -= 8)
            reply += char((ttl >> shift) & 0xFF);
        const quint16 length = quint16(text.size() + 1);
        reply += char(length >> 8);
        reply += char(length & 0xFF);
        reply += char(text.size());
        reply += text;
    }
    return reply;
}

} // namespace DnsWire
