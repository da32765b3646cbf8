#pragma once

#include "identitykey.h"

#include <platform/result.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace IpfsNode {

// Named keys, one file per key in <repo>/keystore named "key_" + base32 of the name, holding the
// private key message, mode 0400 and created exclusively. "self" is the repository identity.
class KeyStore
{
public:
    explicit KeyStore(QString folder);

    static Vorlet::Result<> validateName(const QString &name);

    QList<QString> names() const; // sorted bytewise, without "self"
    bool has(const QString &name) const;
    Vorlet::Result<IdentityKey> get(const QString &name) const;
    Vorlet::Result<> put(const QString &name, const IdentityKey &key);
    Vorlet::Result<> remove(const QString &name);

private:
    QString fileFor(const QString &name) const;

    QString m_folder;
};

} // namespace IpfsNode
