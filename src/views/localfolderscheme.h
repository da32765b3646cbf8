#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace Vorlet::Views {

// Local pages of a web view come through the scheme "vorlet-local" from exactly one folder:
// vorlet-local://folder/<path below it>. Nothing outside the folder is served: no "..", no link
// leading out, no file: access at all. The scheme is registered before the application starts.
class LocalFolderScheme final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalFolderScheme)
public:
    static constexpr auto scheme = "vorlet-local";

    explicit LocalFolderScheme(QString folder, QObject *parent = nullptr);

    // The address of a file below the folder (a relative path, "/" separated).
    static QUrl urlFor(const QString &relativePath);
    static bool isLocal(const QUrl &url);

    // The file a URL names, or nothing when it is outside the folder or no plain file.
    QString fileFor(const QUrl &url) const;

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QString m_folder; // canonical
};

} // namespace Vorlet::Views
