#pragma once

// A library of its own with one site (the sitebuild fixture) and a folder of source files the
// tests attach: pictures drawn with QImage and a few bytes for everything else.

#include <sitebuild/sitefixture.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

class SourceFiles final
{
public:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A picture of that size (PNG, JPEG, TIFF or GIF by the name's extension).
    QString image(const QString &name, QSize size = QSize(64, 48), QColor color = Qt::darkCyan) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString file = path(name);
        const QString suffix = QFileInfo(name).suffix().toLower();
        image.save(file, suffix == QStringLiteral("tiff") ? "TIFF" : nullptr);
        if (!QFile::exists(file)) // a format Qt does not write under that name
            image.save(file, "PNG");
        return file;
    }
    QString bytes(const QString &name, const QByteArray &data = QByteArrayLiteral("0123456789")) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(data);
        return file.fileName();
    }

private:
    QTemporaryDir m_dir;
};
