#pragma once

#include <views/widgets/apppalette.h>

#include <QDir>
#include <QWidget>

// Saves the widget as <name>-<scheme>.png when VORLET_SCREENSHOT_DIR names a folder
// (tests/tools/screenshots.sh sets it); otherwise does nothing.
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("VORLET_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    const QString scheme = Vorlet::Views::AppPalette::isDark() ? QStringLiteral("dark") : QStringLiteral("light");
    widget->grab().save(QDir(folder).filePath(name + u'-' + scheme + QStringLiteral(".png")));
}
