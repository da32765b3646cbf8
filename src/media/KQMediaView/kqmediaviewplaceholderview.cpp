/*
 * Shows one line of text in a centred label, falling back to a translated default when the caller
 * passes none; text() reads the label back, so no second copy is kept.
 */
#include "kqmediaviewplaceholderview.h"

#include "media/tr.h"

#include <views/widgets/apppalette.h>

#include <QLabel>
#include <QVBoxLayout>

namespace Vorlet::Media {

KQMediaViewPlaceholderView::KQMediaViewPlaceholderView(std::optional<QString> placeholder, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(placeholder.value_or(Tr::tr("No content.")), this))
{
    setObjectName(QStringLiteral("KQMediaViewPlaceholderView"));
    // The label's palette is copied and put back, so its other colours stay.
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    m_label->setPalette(palette);
    m_label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label, 0, Qt::AlignCenter);
}

QString KQMediaViewPlaceholderView::text() const
{
    return m_label->text();
}

} // namespace Vorlet::Media
