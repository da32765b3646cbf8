/*
 * Converts a transaction request to JSON and back. One table of keys and fields drives both
 * directions for the optional texts, while "from", "data" and the access list are handled by hand.
 * Reading stops at the first value of the wrong type and gives a parse error instead of a
 * half-filled transaction. Only JSON types are checked, so an address or quantity with odd content
 * passes through unchanged.
 */
#include "wctransaction.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace Vorlet::Wallet {

namespace {

struct OptionalText
{
    const char16_t *key;
    std::optional<QString> WCTransaction::*field;
};

// A row here is enough for a key to be both written and read. The member pointer takes only
// std::optional<QString> fields, which is why "accessList" has its own code in both methods.
const OptionalText optionalTexts[] = {
    {u"to", &WCTransaction::to},
    {u"gas", &WCTransaction::gas},
    {u"gasPrice", &WCTransaction::gasPrice},
    {u"value", &WCTransaction::value},
    {u"nonce", &WCTransaction::nonce},
    {u"type", &WCTransaction::type},
    {u"chainId", &WCTransaction::chainId},
    {u"maxPriorityFeePerGas", &WCTransaction::maxPriorityFeePerGas},
    {u"maxFeePerGas", &WCTransaction::maxFeePerGas},
};

tl::unexpected<Error> invalid(const QString &detail)
{
    return fail(ErrorCode::Parse, u"The transaction request is not valid."_s, detail);
}

} // namespace

QJsonObject WCTransaction::toJson() const
{
    QJsonObject object{{u"from"_s, from}, {u"data"_s, data}};
    for (const OptionalText &text : optionalTexts) {
        // An empty text still counts as present: a gas of "" is written as "".
        if (const std::optional<QString> &value = this->*text.field)
            object.insert(QString::fromUtf16(text.key), *value);
    }
    // nullopt writes no key, while an empty list writes []; fromJson keeps the same difference.
    if (accessList) {
        QJsonArray items;
        for (const AccessListItem &item : *accessList)
            items.append(QJsonObject{{u"address"_s, item.address},
                                     {u"storageKeys"_s, QJsonArray::fromStringList(item.storageKeys)}});
        object.insert(u"accessList"_s, items);
    }
    return object;
}

Result<WCTransaction> WCTransaction::fromJson(const QJsonObject &object)
{
    WCTransaction transaction;
    const QJsonValue from = object.value(u"from"_s);
    const QJsonValue data = object.value(u"data"_s);
    if (!from.isString() || !data.isString())
        return invalid(u"\"from\" or \"data\" is missing or not a string"_s);
    transaction.from = from.toString();
    transaction.data = data.toString();
    for (const OptionalText &text : optionalTexts) {
        const QString key = QString::fromUtf16(text.key);
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        // Numbers are not converted: "gas": 21000 fails, "gas": "0x5208" is kept as that text.
        if (!value.isString())
            return invalid(u'"' + key + u"\" is not a string"_s);
        transaction.*text.field = value.toString();
    }
    const QJsonValue list = object.value(u"accessList"_s);
    if (!list.isUndefined() && !list.isNull()) {
        if (!list.isArray())
            return invalid(u"\"accessList\" is not an array"_s);
        QList<AccessListItem> items;
        for (const QJsonValue &entry : list.toArray()) {
            // toObject() gives an empty object for an entry that is not one, so both values are
            // then undefined.
            const QJsonValue address = entry.toObject().value(u"address"_s);
            const QJsonValue keys = entry.toObject().value(u"storageKeys"_s);
            if (!entry.isObject() || !address.isString() || !keys.isArray())
                return invalid(u"an access-list entry lacks \"address\" or \"storageKeys\""_s);
            AccessListItem item{address.toString(), {}};
            for (const QJsonValue &key : keys.toArray()) {
                if (!key.isString())
                    return invalid(u"a storage key is not a string"_s);
                item.storageKeys.append(key.toString());
            }
            items.append(item);
        }
        transaction.accessList = items;
    }
    return transaction;
}

} // namespace Vorlet::Wallet
