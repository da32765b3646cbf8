#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QStringList>

// Every entry under `root` (links and special files included) with the digest of each file's
// bytes, sorted: two calls give the same list exactly when nothing under `root` changed.
inline QStringList libraryTree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        QString line = QDir(root).relativeFilePath(entry.filePath());
        if (entry.isFile() && !entry.isSymLink()) {
            QFile file(entry.filePath());
            (void)file.open(QIODevice::ReadOnly);
            line += u' ' + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
        }
        entries.append(line);
    }
    entries.sort();
    return entries;
}

// Writes `bytes` to `path`, making its folders first.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}
