/*
 * Builds a centred column for a file the viewer cannot show: type icon, file name and a flat
 * button coloured as a link. The constructor does this once and fixes the icon and the name from
 * the address it is given. The button later hands the local path of the stored address to the
 * desktop opener.
 */
#include "kqmediaviewunsupportedview.h"

#include "media/tr.h"

#include <views/widgets/apppalette.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/symbolicons.h>

#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

// Asks for the type's specific icon first and then for its generic one, for example a general
// picture icon for an image format without its own.
QIcon KQMediaViewUnsupportedView::fileIcon(const QUrl &fileURL)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileURL.toLocalFile());
    Views::SymbolIcons::useDesktopTheme();
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    return icon;
}

KQMediaViewUnsupportedView::KQMediaViewUnsupportedView(const QUrl &fileURL, QWidget *parent)
    : QWidget(parent)
    , m_fileURL(fileURL)
{
    setObjectName(u"KQMediaViewUnsupportedView"_s);
    const QColor secondary = Views::AppPalette::secondaryText();
    auto *icon = new QLabel(this);
    icon->setObjectName(u"fileIcon"_s);
    const QIcon fileTypeIcon = fileIcon(fileURL);
    if (!fileTypeIcon.isNull()) {
        icon->setPixmap(fileTypeIcon.pixmap(64, 64));
    } else {
        // 60 pixels plus the 4 of bottom margin give the label the 64 of a theme icon, so the name
        // below sits at the same height.
        icon->setPixmap(Views::SymbolIcons::icon(u"doc"_s, secondary).pixmap(60, 60));
        icon->setContentsMargins(0, 0, 0, 4);
    }
    auto *name = new QLabel(fileURL.fileName(), this);
    name->setObjectName(u"fileName"_s);
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, secondary);
    name->setPalette(palette);
    m_reveal = new QPushButton(Tr::tr("Show in Folder"), this);
    m_reveal->setFlat(true);
    m_reveal->setCursor(Qt::PointingHandCursor);
    m_reveal->setToolTip(fileURL.toString(QUrl::FullyEncoded));
    QPalette link = m_reveal->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    m_reveal->setPalette(link);
    connect(m_reveal, &QPushButton::clicked, this, [this] { Views::DesktopOpener::revealFile(m_fileURL.toLocalFile()); });

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(m_reveal, 0, Qt::AlignHCenter);
    layout->addStretch();
}

} // namespace Vorlet::Media
