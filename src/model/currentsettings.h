#pragma once

#include <QString>
#include <QVariant>

namespace Vorlet::Model::CurrentSettings {

// The current value of a setting, read through one settings object per thread instead of a new
// one on every call (opening one costs more than the lookup). All settings objects of the
// process share the open settings file, so a value written or removed through any other object
// is seen on the next read; a change of the organisation or application name, or of the default
// format, opens a fresh object.
QVariant value(const QString &key, const QVariant &fallback = {});

} // namespace Vorlet::Model::CurrentSettings
