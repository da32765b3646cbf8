/*
 * Reads a block's number and timestamp from a JSON-RPC reply, keeping the number as the text
 * received and turning the timestamp into a UTC time.
 */
#include "blockstub.h"

#include <QJsonObject>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

NameResult<BlockStub> BlockStub::fromJson(const QJsonValue &json)
{
    // Anything but an object becomes an empty one here and fails the "number" test.
    const QJsonObject object = json.toObject();
    if (!object.value(u"number"_s).isString())
        return nameFail(NameError::Kind::Contract, u"a block without \"number\""_s);
    const QString timestamp = object.value(u"timestamp"_s).toString();
    bool ok = false;
    // Without "0x" and a digit, ok stays false, so the 0 is refused below. "0x10" gives 16
    // seconds.
    const quint64 seconds = timestamp.startsWith(u"0x"_s) && timestamp.size() > 2
                                ? timestamp.mid(2).toULongLong(&ok, 16)
                                : 0;
    // QDateTime counts milliseconds in 64 bits, hence the division by 1000.
    if (!ok || seconds > quint64(std::numeric_limits<qint64>::max() / 1000))
        return nameFail(NameError::Kind::Contract, u"a block with a bad \"timestamp\""_s);
    return BlockStub{object.value(u"number"_s).toString(),
                     QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc())};
}

} // namespace Vorlet::Namewell
