#include "contractevent.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

static std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

NameResult<ContractEvent> ContractEvent::fromJson(const QJsonValue &json)
{
    const QJsonObject object = json.toObject();
    ContractEvent event;
    if (!object.value(u"transactionHash"_s).isString())
        return nameFail(NameError::Kind::Contract, u"a log entry without \"transactionHash\""_s);
    event.transactionHash = object.value(u"transactionHash"_s).toString();
    if (object.value(u"address"_s).isString()) {
        const auto address = Address::fromString(object.value(u"address"_s).toString());
        if (!address)
            return nameFail(address.error() == AddressError::NotHexString ? NameError::Kind::NotHexString
                                                                          : NameError::Kind::ChecksumError,
                            u"a log entry with a bad \"address\""_s);
        event.address = *address;
    }
    if (object.value(u"removed"_s).isBool())
        event.removed = object.value(u"removed"_s).toBool();
    if (object.value(u"topics"_s).isArray()) {
        QStringList topics;
        for (const QJsonValue &topic : object.value(u"topics"_s).toArray()) {
            if (topic.isString())
                topics.append(topic.toString());
            else if (topic.isDouble() || topic.isBool())
                topics.append(topic.toVariant().toString());
            else
                topics.append(QString());
        }
        event.topics = topics;
    }
    event.data = optionalString(object, u"data"_s);
    event.blockNumber = optionalString(object, u"blockNumber"_s);
    event.transactionIndex = optionalString(object, u"transactionIndex"_s);
    event.blockHash = optionalString(object, u"blockHash"_s);
    event.logIndex = optionalString(object, u"logIndex"_s);
    return event;
}

} // namespace Vorlet::Namewell
