/*
 * Turns folders, errors and names into the strings and request arguments that publishing shares,
 * and passes notices on to the notification center. The functions keep no state;
 * namePublishArguments() builds the request and publishedReply() reads the body that comes back.
 */
#include "storesupport.h"

#include "tr.h"

#include <model/notificationcenter.h>

#include <QJsonDocument>

namespace Vorlet::Folders::StoreSupport {

using namespace Qt::StringLiterals;

QString describe(const VorletPublishedFolder &folder)
{
    return u"VorletPublishedFolder(id: "_s + folder.keyName() + u", url: "_s + folder.url.toString() + u')';
}

QString describe(const Error &error)
{
    return error.detail.isEmpty() ? error.message : error.message + u" ("_s + error.detail + u')';
}

QString settingsKey(const char *prefix, const QString &keyName)
{
    return QString::fromLatin1(prefix) + keyName;
}

void post(const QString &name, const QVariant &object)
{
    Model::NotificationCenter::instance().post(name, object);
}

Model::QueryParameters namePublishArguments(const QString &cid, const QString &keyName, const QString &lifetime)
{
    return {{u"arg"_s, cid},
            {u"allow-offline"_s, u"1"_s},
            {u"key"_s, keyName},
            {u"quieter"_s, u"1"_s},
            {u"lifetime"_s, lifetime}};
}

Result<Ipfs::IPFSPublished> publishedReply(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A body that is not JSON yields a null document, so empty, malformed and array answers all
    // end here; the object's fields are judged by ipfsPublishedFromJson().
    if (!document.isObject())
        return fail(VorletError::IPFSError, ErrorCode::Parse, Tr::tr("The IPFS node gave an answer that cannot be read."));
    return Ipfs::ipfsPublishedFromJson(document.object());
}

} // namespace Vorlet::Folders::StoreSupport
