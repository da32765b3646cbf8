#pragma once

#include <QString>
#include <QStringList>

// The value of `--name value`, taken out of the arguments; empty when the option is not given.
inline QString takeOption(QStringList &arguments, const QString &name)
{
    const qsizetype at = arguments.indexOf(name);
    if (at < 0)
        return QString();
    const QString value = arguments.value(at + 1);
    arguments.remove(at, qMin<qsizetype>(2, arguments.size() - at));
    return value;
}
