/*
 * Wraps one web engine download and answers questions about it from the live request, keeping no
 * state of its own but the pointer. That pointer is a QPointer, so it turns null when the request
 * is deleted; queries then give an empty, false or zero answer and commands do nothing. When the
 * request finishes as completed, the file's permissions are reset.
 */
#include "downloadprogress.h"

#include "media/tr.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QWebEngineDownloadRequest>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

// Read and write for the owner, read for others: a downloaded file is never a program.
static void dropExecuteBits(const QString &path)
{
    // The whole set is replaced, which amounts to mode 0644.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

DownloadProgress::DownloadProgress(QWebEngineDownloadRequest *request, QObject *parent)
    : QObject(parent)
    , m_request(request)
{
    if (!request)
        return;
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this] {
        // The finished flag also changes for a cancelled or interrupted download, hence the state
        // test.
        if (m_request && m_request->state() == QWebEngineDownloadRequest::DownloadCompleted)
            dropExecuteBits(QDir(m_request->downloadDirectory()).filePath(m_request->downloadFileName()));
    });
}

double DownloadProgress::fractionCompleted() const
{
    if (!m_request)
        return 0;
    // Tested before the byte counts, as a completed download may have no known total. While
    // running, 300 of 1200 bytes gives 0.25.
    if (m_request->state() == QWebEngineDownloadRequest::DownloadCompleted)
        return 1;
    const qint64 total = m_request->totalBytes();
    return total > 0 ? double(m_request->receivedBytes()) / double(total) : 0;
}

bool DownloadProgress::isPaused() const
{
    return m_request && m_request->isPaused();
}

bool DownloadProgress::isCancelled() const
{
    return m_request && m_request->state() == QWebEngineDownloadRequest::DownloadCancelled;
}

bool DownloadProgress::isPausable() const
{
    return m_request && m_request->state() == QWebEngineDownloadRequest::DownloadInProgress;
}

bool DownloadProgress::isCancellable() const
{
    return isPausable();
}

std::optional<QUrl> DownloadProgress::fileURL() const
{
    // Without a name the join below would give the folder itself.
    if (!m_request || m_request->downloadFileName().isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(QDir(m_request->downloadDirectory()).filePath(m_request->downloadFileName()));
}

QUrl DownloadProgress::originalURL() const
{
    return m_request ? m_request->url() : QUrl();
}

QString DownloadProgress::description() const
{
    if (!m_request)
        return {};
    const QLocale locale;
    // SI units count in thousands, so 1,200,000 bytes reads as 1.2 MB.
    const QString received = locale.formattedDataSize(m_request->receivedBytes(), 1, QLocale::DataSizeSIFormat);
    // An unknown total leaves just the received amount.
    if (m_request->totalBytes() <= 0)
        return received;
    return Tr::tr("%1 of %2").arg(received, locale.formattedDataSize(m_request->totalBytes(), 1, QLocale::DataSizeSIFormat));
}

void DownloadProgress::pause()
{
    if (m_request)
        m_request->pause();
}

void DownloadProgress::resume()
{
    if (m_request)
        m_request->resume();
}

void DownloadProgress::cancel()
{
    if (m_request)
        m_request->cancel();
}

} // namespace Vorlet::Media
