#pragma once

#include <platform/result.h>

#include <QJsonValue>

namespace Vorlet::Store {

// Which mark the loading indicator shows beside the store's current task message: nothing, a
// spinner while a long task runs, a check mark once it has finished. Stored as its number.
enum class TaskProgressIndicatorType {
    none = 0,
    progress = 1,
    done = 2,
};

QJsonValue toJson(TaskProgressIndicatorType type);
// Fails for anything but the integers 0, 1 and 2.
[[nodiscard]] Result<TaskProgressIndicatorType> taskProgressIndicatorTypeFromJson(const QJsonValue &json);

} // namespace Vorlet::Store
