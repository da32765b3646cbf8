/*
 * Renders a PDF's first page through Poppler, giving up at the first stage that yields nothing;
 * Poppler's own messages go to a debug category.
 */
#include "pdfpage.h"

#include <QLoggingCategory>

#include <poppler-qt6.h>

#include <memory>

namespace Vorlet::Render::PdfPage {

// QtInfoMsg as the threshold keeps the qCDebug lines off unless logging rules enable them.
static Q_LOGGING_CATEGORY(lcPdfPage, "VorletPdfPage", QtInfoMsg)

// The library reports every flaw of a damaged file; they belong to the trace, not the console.
static void tracePopplerMessage(const QString &message, const QVariant &)
{
    qCDebug(lcPdfPage).noquote() << message;
}

std::optional<QImage> firstPage(const QString &path)
{
    // The static's initialiser runs once, even with concurrent first calls, and precedes load(),
    // so messages from loading are caught too.
    static const bool traced = [] {
        Poppler::setDebugErrorFunction(tracePopplerMessage, QVariant());
        return true;
    }();
    Q_UNUSED(traced)
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document || document->isLocked() || document->numPages() < 1)
        return std::nullopt;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return std::nullopt;
    QImage image = page->renderToImage(72.0, 72.0);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace Vorlet::Render::PdfPage
