#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

#include <QWebEngineDownloadRequest>

namespace Vorlet::Media {

// What the downloads list reads of one web engine download and the three things it asks of
// it. A finished download's file never keeps an execute permission.
class DownloadProgress final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadProgress)

public:
    explicit DownloadProgress(QWebEngineDownloadRequest *request, QObject *parent = nullptr);

    [[nodiscard]] double fractionCompleted() const;
    [[nodiscard]] bool isPaused() const;
    [[nodiscard]] bool isCancelled() const;
    [[nodiscard]] bool isPausable() const;
    [[nodiscard]] bool isCancellable() const;
    [[nodiscard]] std::optional<QUrl> fileURL() const;
    // The address the download was started from; empty when there is none.
    [[nodiscard]] QUrl originalURL() const;
    // "1.2 MB of 3.4 MB" while it runs.
    [[nodiscard]] QString description() const;
    [[nodiscard]] QWebEngineDownloadRequest *request() const { return m_request.data(); }

    void pause();
    void resume();
    void cancel();

private:
    QPointer<QWebEngineDownloadRequest> m_request;
};

} // namespace Vorlet::Media
