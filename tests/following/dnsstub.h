#pragma once

// A DNS server on 127.0.0.1 for the tests: it answers TXT questions from a table of names
// (DNSLink records) and says NXDOMAIN to everything else. It runs on the test's event loop.

#include "dnswire.h"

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
        const std::optional<DnsWire::Question> asked = DnsWire::question(query);
        if (!asked)
            return {};
        const bool found = asked->type == 16 && m_txt.contains(asked->name);
        return DnsWire::txtReply(query, *asked, found ? QByteArrayList{m_txt.value(asked->name)} : QByteArrayList(), m_ttl);
    }

private:
    QUdpSocket m_socket;
    QMap<QByteArray, QByteArray> m_txt;
    quint32 m_ttl = 0;
};
