#include "currentsettings.h"

#include <QCoreApplication>
#include <QSettings>

#include <memory>

namespace Vorlet::Model::CurrentSettings {

namespace {

struct ThreadSettings {
    std::unique_ptr<QSettings> settings;
    QString organization;
    QString application;
    QSettings::Format format = QSettings::NativeFormat;
};

QSettings &threadSettings()
{
    thread_local ThreadSettings cached;
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    const QSettings::Format format = QSettings::defaultFormat();
    if (!cached.settings || cached.organization != organization || cached.application != application
        || cached.format != format) {
        cached.settings = std::make_unique<QSettings>();
        cached.organization = organization;
        cached.application = application;
        cached.format = format;
    }
    return *cached.settings;
}

} // namespace

QVariant value(const QString &key, const QVariant &fallback)
{
    return threadSettings().value(key, fallback);
}

} // namespace Vorlet::Model::CurrentSettings
