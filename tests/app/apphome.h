#pragma once

#include <QProcessEnvironment>
#include <QString>

using namespace Qt::StringLiterals;

// The environment of the application started as a user whose home is `home`: its settings, data,
// cache and runtime folders lie there, it draws offscreen, and no node folder of the caller's
// reaches it.
inline QProcessEnvironment appHomeEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, home + u"/run"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.remove(u"IPFS_PATH"_s);
    return env;
}
