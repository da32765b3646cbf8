#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace Vorlet::Render::PdfPage {

// The first page of a PDF as an image at 72 dots per inch (one pixel per point of the page);
// nothing when the file is not a readable PDF or has no page.
[[nodiscard]] std::optional<QImage> firstPage(const QString &path);

} // namespace Vorlet::Render::PdfPage
