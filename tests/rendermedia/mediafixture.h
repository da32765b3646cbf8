#pragma once

#include <render/media/mediaarticle.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

// One article's public folder in a temporary directory, with the files a test makes in it.
class MediaFixture final
{
public:
    MediaFixture()
    {
        article.id = QUuid::fromString(QStringLiteral("{0F2D5C7E-1A2B-4C3D-8E9F-A0B1C2D3E4F5}"));
        article.title = QStringLiteral("Trip");
        article.content = QStringLiteral("A day out.");
        article.created = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        article.publicFolder = m_dir.path();
    }

    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    bool exists(const QString &name) const { return QFile::exists(path(name)); }

    // A picture of `size` pixels: `color` everywhere but a band of `edge` at the left and
    // right, so a centre crop is easy to tell from a squeezed one.
    void writeImage(const QString &name, QSize size, QColor color = Qt::green,
                    QColor edge = Qt::red, const char *format = nullptr)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        QPainter painter(&image);
        const int band = std::max(1, (size.width() - size.height()) / 2);
        if (size.width() > size.height()) {
            painter.fillRect(0, 0, band, size.height(), edge);
            painter.fillRect(size.width() - band, 0, band, size.height(), edge);
        }
        painter.end();
        image.save(path(name), format);
    }

    // 1200 x 800 pixels at 144 dpi: 600 x 400 points.
    void writeHighResolutionImage(const QString &name)
    {
        QImage image(1200, 800, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.setDotsPerMeterX(5669);
        image.setDotsPerMeterY(5669);
        image.save(path(name));
    }

    void writeText(const QString &name, const QByteArray &bytes)
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    // A one-page PDF of A6 size drawn by Qt's own PDF writer.
    void writePdf(const QString &name)
    {
        QPdfWriter writer(path(name));
        writer.setPageSize(QPageSize(QPageSize::A6));
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 100, 100), Qt::blue);
        painter.drawText(QPoint(20, 150), QStringLiteral("Page one"));
    }

    // Runs the encoder with `arguments` writing `name`; false when there is no encoder here.
    static bool hasEncoder() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }
    bool encode(const QString &name, const QStringList &arguments)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                           QStringLiteral("-y")}
                                                   + arguments + QStringList{path(name)});
        return ffmpeg.waitForFinished(60'000) && ffmpeg.exitCode() == 0;
    }

    Vorlet::Render::MediaArticle article;

private:
    QTemporaryDir m_dir;
};
