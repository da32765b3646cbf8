#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace Vorlet::WalletConnect {

// A pairing as a "wc:" URI (EIP-1328, version 2):
//   wc:<topic>@2?symKey=<64 hex>&relay-protocol=irn&methods=[a,b],[c]&expiryTimestamp=<unix>
// The symmetric key is a secret: the URI is shown to the wallet (as a QR code) and never logged.
struct PairingUri
{
    QString topic;
    QByteArray symKey;
    QString relayProtocol = QStringLiteral("irn");
    QString relayData;
    QList<QStringList> methods;
    qint64 expiryTimestamp = 0;

    [[nodiscard]] static Result<PairingUri> parse(const QString &text);
    QString toString() const;
};

} // namespace Vorlet::WalletConnect
