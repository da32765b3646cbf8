#include "localfolderscheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace Vorlet::Views {

using namespace Qt::StringLiterals;

// Local files above this size are not served to a page.
static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

// Schemes must be known to the web engine before the application object exists.
static void registerLocalScheme()
{
    // Web views share their graphics context with the application's windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QWebEngineUrlScheme local(LocalFolderScheme::scheme);
    local.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so pages behave as on https. Only profiles that install the handler serve it;
    // what its pages may load besides is the web view's request filter's decision.
    local.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(local);
}
Q_CONSTRUCTOR_FUNCTION(registerLocalScheme)

LocalFolderScheme::LocalFolderScheme(QString folder, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_folder(QFileInfo(folder).canonicalFilePath())
{
}

QUrl LocalFolderScheme::urlFor(const QString &relativePath)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(scheme));
    url.setHost(u"folder"_s);
    url.setPath(u'/' + relativePath);
    return url;
}

bool LocalFolderScheme::isLocal(const QUrl &url)
{
    return url.scheme() == QLatin1String(scheme);
}

QString LocalFolderScheme::fileFor(const QUrl &url) const
{
    if (m_folder.isEmpty() || !isLocal(url) || url.host() != u"folder"_s)
        return {};
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.contains(u'\0') || path.split(u'/').contains(u".."_s))
        return {};
    const QFileInfo file(QDir(m_folder).filePath(path.mid(1)));
    const QString real = file.canonicalFilePath(); // empty when missing; links resolved
    if (real.isEmpty() || !real.startsWith(m_folder + u'/') || !QFileInfo(real).isFile())
        return {};
    return real;
}

void LocalFolderScheme::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = fileFor(job->requestUrl());
    if (path.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QFile file(path);
    if (file.size() > maximumFileSize || !file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    auto *body = new QBuffer(job);
    body->setData(file.readAll());
    body->open(QIODevice::ReadOnly);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    job->reply(type.name().toUtf8(), body);
}

} // namespace Vorlet::Views
