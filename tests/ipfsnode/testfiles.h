#pragma once

// Files for the exchange tests: random content that does not compress into one block, and
// folders of named files written in one go.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QRandomGenerator>
#include <QString>

inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray out(size, '\0');
    for (char &c : out)
        c = char(random.bounded(256));
    return out;
}

using TestFiles = QList<QPair<QString, QByteArray>>; // path below the folder, content

// Writes each file below `folder`, making the folders on the way; false on the first failure.
inline bool writeFiles(const QString &folder, const TestFiles &files)
{
    for (const auto &[name, bytes] : files) {
        const QString path = folder + u'/' + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}
