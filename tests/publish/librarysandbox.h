#pragma once

// A library root of its own in a temporary folder, chosen through the library setting.

#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <platform/jsonsettings.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

class LibrarySandbox final
{
public:
    LibrarySandbox()
    {
        Vorlet::installSettingsFormat();
        QDir(m_dir.path()).mkpath(QStringLiteral("Vorlet"));
        QSettings().setValue(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey), m_dir.path());
    }
    ~LibrarySandbox() { QSettings().remove(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey)); }
    QString root() const { return m_dir.path() + QStringLiteral("/Vorlet"); }

private:
    QTemporaryDir m_dir;
};
