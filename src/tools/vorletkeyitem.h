#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace Vorlet::Tools {

// One row of the key manager: a site of one's own and the name and id of its IPNS key.
struct VorletKeyItem
{
    QUuid id;           // new for every reload
    QUuid vorletID;     // the site's id
    QString vorletName; // the site's name at the reload
    QString keyName;    // the site's id as an upper-case UUID: its keystore name and keychain account
    QString keyID;      // the site's IPNS name, which identifies the key
    QDateTime created;
    QDateTime modified; // the site's creation time as well
    friend bool operator==(const VorletKeyItem &, const VorletKeyItem &) = default;
};

} // namespace Vorlet::Tools
