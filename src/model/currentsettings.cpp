#include "currentsettings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThreadStorage>

#include <memory>

namespace Vorlet::Model::CurrentSettings {

namespace {

struct ThreadSettings {
    std::unique_ptr<QSettings> settings;
    QString organization;
    QString application;
    QSettings::Format format = QSettings::NativeFormat;
};

// Not a thread_local: those are destroyed only as the system thread ends, after QThread::wait()
// has returned, so a pool thread's settings object could still be closing while the main thread
// runs the program's exit and takes Qt's settings caches down under it. Qt deletes what a
// QThreadStorage holds before the thread counts as finished (and the main thread's when the
// application object goes).
QThreadStorage<ThreadSettings> perThread;

QSettings &threadSettings()
{
    ThreadSettings &cached = perThread.localData();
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
