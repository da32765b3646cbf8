#pragma once

// A DNS server on 127.0.0.1 for the tests: it answers TXT questions from a table of names
// (DNSLink records) and says NXDOMAIN to everything else. It runs on the test's event loop.

#include <QHostAddress>
#include <QMap>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

class DnsStub final : public QObject
{
public:
    DnsStub()
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram query = m_socket.receiveDatagram();
                const QByteArray reply = answer(query.data());
                if (!reply.isEmpty())
                    m_socket.writeDatagram(reply, query.senderAddress(), quint16(query.senderPort()));
            }
        });
    }
    quint16 port() const { return m_socket.localPort(); }
    // The TXT record of a name, "_dnslink.blog.test" -> "dnslink=/ipfs/<cid>".
    void setTxt(const QByteArray &name, const QByteArray &text) { m_txt.insert(name.toLower(), text); }
    // How long a reader may keep the answers; none by default, so a changed record shows at once.
    void setTtl(quint32 seconds) { m_ttl = seconds; }

    // The reply to one query in DNS wire form (also what a DNS-over-HTTPS stub sends).
    QByteArray answer(const QByteArray &query) const
    {
        if (query.size() < 17)
            return {};
        qsizetype at = 12;
        QByteArrayList labels;
        while (at < query.size() && query.at(at) != 0) {
            const int length = uchar(query.at(at));
            labels.append(query.mid(at + 1, length));
            at += 1 + length;
        }
        const qsizetype questionEnd = at + 1 + 4;
        if (questionEnd > query.size())
            return {};
        const quint16 type = qFromBigEndian<quint16>(query.constData() + at + 1);
        const QByteArray name = labels.join('.').toLower();
        const bool found = type == 16 && m_txt.contains(name);
        QByteArray reply = query.left(2);
        reply += found ? QByteArray("\x81\x80", 2) : QByteArray("\x81\x83", 2);
        reply += QByteArray("\x00\x01", 2) + (found ? QByteArray("\x00\x01", 2) : QByteArray(2, 0)) + QByteArray(4, 0);
        reply += query.mid(12, questionEnd - 12);
        if (found) {
            const QByteArray text = m_txt.value(name);
            reply += QByteArray("\xC0\x0C\x00\x10\x00\x01", 6);
            for (int shift = 24; shift >= 0; shift -= 8)
                reply += char((m_ttl >> shift) & 0xFF);
            const quint16 length = quint16(text.size() + 1);
            reply += char(length >> 8);
            reply += char(length & 0xFF);
            reply += char(text.size());
            reply += text;
        }
        return reply;
    }

private:
    QUdpSocket m_socket;
    QMap<QByteArray, QByteArray> m_txt;
    quint32 m_ttl = 0;
};
