/*
 * Draws pictures directly and hands everything else to one ffmpeg call that reports whether the
 * file was made. The suffix of the given name chooses the file format, for QImage and ffmpeg
 * alike. hasEncoder() tells beforehand whether ffmpeg can be found; pictures do not need it. The
 * files go when the object does, so it has to outlive whatever uses their paths and URLs.
 */
#pragma once

// Real media files for the viewer's tests, made in a temporary folder: pictures by QImage,
// videos, sounds and animated images by ffmpeg.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

class MediaFiles final
{
public:
    static bool hasEncoder() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }

    QUrl picture(const QString &name, int width, int height, const QColor &color = QColor(40, 120, 200))
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        image.save(path(name));
        return url(name);
    }

    // ffmpeg with the arguments, writing `name`; whether it made the file.
    bool encode(const QString &name, const QStringList &arguments)
    {
        QProcess ffmpeg;
        // -y overwrites without asking, as a question could hold the process up until the timeout.
        // The output file comes last, after the options that apply to it.
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-y"), QStringLiteral("-loglevel"),
                                                           QStringLiteral("error")}
                                                   + arguments + QStringList{path(name)});
        return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && QFile::exists(path(name));
    }

    // A short video of that frame size; `rotate` turns it through its display matrix.
    bool video(const QString &name, int width, int height, int rotate = 0)
    {
        // 0.4 seconds at 10 frames a second make 4 frames.
        QStringList arguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc=s=%1x%2:d=0.4:r=10").arg(width).arg(height),
                              QStringLiteral("-c:v"), QStringLiteral("mpeg4")};
        if (!rotate)
            return encode(name, arguments);
        // Turned videos take two runs: the plain one is encoded first, then its stream is copied
        // with the rotate tag added. The stored frames keep their size; by 90 degrees a 64x48
        // video is shown as 48x64.
        const QString flat = QStringLiteral("flat-") + name;
        return encode(flat, arguments)
               && encode(name, {QStringLiteral("-i"), path(flat), QStringLiteral("-c"), QStringLiteral("copy"),
                                QStringLiteral("-metadata:s:v"), QStringLiteral("rotate=%1").arg(rotate)});
    }

    bool sound(const QString &name)
    {
        return encode(name, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=440:duration=0.5")});
    }

    bool animation(const QString &name)
    {
        return encode(name, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("testsrc=s=64x48:d=1:r=8")});
    }

private:
    QTemporaryDir m_dir;
};
