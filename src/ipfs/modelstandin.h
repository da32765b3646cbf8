#pragma once

// Temporary stand-in for the few model helpers node control uses, until the model folder is
// available; it goes away as soon as it is. Inside Vorlet::Ipfs the name `Model::` resolves
// here first, so the callers read the same before and after.

#include <QDir>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

#include <sys/utsname.h>

#include <optional>

namespace Vorlet::Ipfs::Model {

namespace URLUtils {
inline QString applicationSupportPath()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(path);
    return path;
}
} // namespace URLUtils

inline std::optional<QString> machineHardwareName()
{
    struct utsname names;
    if (uname(&names) != 0)
        return std::nullopt;
    return QString::fromLatin1(names.machine).trimmed();
}

inline QString normalizedMachineName(const QString &machine)
{
    if (machine == QLatin1String("aarch64") || machine == QLatin1String("arm64"))
        return QStringLiteral("arm64");
    if (machine == QLatin1String("x86_64") || machine == QLatin1String("amd64"))
        return QStringLiteral("x86_64");
    return machine;
}

inline QString normalizedMachineName()
{
    const std::optional<QString> machine = machineHardwareName();
    return machine ? normalizedMachineName(*machine) : QString();
}

class NotificationCenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationCenter)
public:
    static NotificationCenter &instance()
    {
        static NotificationCenter *center = new NotificationCenter;
        return *center;
    }
    void post(const QString &name, const QVariant &object = {}) { Q_EMIT posted(name, object); }

Q_SIGNALS:
    void posted(const QString &name, const QVariant &object);

private:
    NotificationCenter() = default;
};

namespace NotificationName {
inline const QString updateArticleViewRuleList = QStringLiteral("VorletUpdateArticleViewRuleList");
inline const QString keyManagerReloadUI = QStringLiteral("VorletKeyManagerReloadUINotification");
inline const QString publishedFoldersDashboardProcessUnpublishedFolders =
    QStringLiteral("PublishedFoldersDashboardProcessUnpublishedFoldersNotification");
} // namespace NotificationName

} // namespace Vorlet::Ipfs::Model
