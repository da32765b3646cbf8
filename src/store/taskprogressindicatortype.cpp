/*
 * Converts the progress mark to its number in JSON and back, checking the number before the cast.
 */
#include "taskprogressindicatortype.h"

#include "tr.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace Vorlet::Store {

QJsonValue toJson(TaskProgressIndicatorType type)
{
    return int(type);
}

Result<TaskProgressIndicatorType> taskProgressIndicatorTypeFromJson(const QJsonValue &json)
{
    const double number = json.toDouble(-1);
    // A string fails isDouble(), 1.5 the whole-number test and 3 the range.
    if (json.isDouble() && std::floor(number) == number && number >= 0 && number <= 2)
        return TaskProgressIndicatorType(int(number));
    // A JSON document holds an array or an object, so the value is wrapped: 7 is reported as [7].
    return fail(ErrorCode::Parse, Tr::tr("The task progress mark is not one the program knows."),
                QString::fromUtf8(QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact)));
}

} // namespace Vorlet::Store
