/*
 * Copies the site's sources to a temporary folder, runs hugo there and loads each built file into
 * the given server. The server's origin goes into the build as the base URL, so it must be known
 * before the call. File contents are read into memory, and the temporary folder is gone when the
 * function returns.
 */
#pragma once

// The small hugo site of data/hugo-site, built by Debian's hugo for a loopback server's address
// and served by it: pages, the RSS feed at "/index.xml" and the pictures.

#include "following/siteserver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// Gives false when hugo is missing or fails.
inline bool serveHugoSite(SiteServer &web)
{
    const QString hugo = QStandardPaths::findExecutable(QStringLiteral("hugo"));
    if (hugo.isEmpty())
        return false;
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("site"));
    const QString output = work.filePath(QStringLiteral("public"));
    QDirIterator files(QStringLiteral(VORLET_TEST_DATA "/hugo-site"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // QFile::copy() does not create folders, so each target's parent is made first. Hugo then
        // works on the copy and leaves the test data alone.
        const QString target = source + u'/' + QDir(QStringLiteral(VORLET_TEST_DATA "/hugo-site")).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(path, target);
    }
    QProcess process;
    process.start(hugo, {QStringLiteral("--source"), source, QStringLiteral("--destination"), output,
                         QStringLiteral("--baseURL"), web.origin() + u'/', QStringLiteral("--quiet")});
    // waitForFinished() also gives false when the process did not start, so that case, a run over
    // 60 seconds and a non-zero exit code all end here.
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return false;
    QDirIterator built(output, QDir::Files, QDirIterator::Subdirectories);
    while (built.hasNext()) {
        const QString path = built.next();
        const QString url = u'/' + QDir(output).relativeFilePath(path);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray body = file.readAll();
        QByteArray type = "text/html; charset=utf-8";
        if (url.endsWith(QStringLiteral(".xml")))
            type = "application/rss+xml";
        else if (url.endsWith(QStringLiteral(".png")))
            type = "image/png";
        web.serve(url, type, body);
        // A page is served under its folder address too: "/posts/morning-walk/index.html" also
        // answers at "/posts/morning-walk/", the form that the feed's links use.
        if (url.endsWith(QStringLiteral("/index.html")))
            web.serve(url.chopped(int(qstrlen("index.html"))), type, body);
    }
    return true;
}
