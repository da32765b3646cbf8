/*
 * Lays out the settings dialog as two tabs, building the General page itself and taking the API
 * page ready-made from the caller.
 */
#include "appsettingsview.h"

#include "tr.h"
#include "vorletsettingsgeneralview.h"

#include <views/widgets/apppalette.h>
#include <views/widgets/symbolicons.h>

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

AppSettingsView::AppSettingsView(LibraryLocation &location, QWidget *apiPane, QWidget *parent)
    : QDialog(parent)
    , m_tabs(new QTabWidget(this))
{
    // The desktop puts the edition's name after the title.
    setWindowTitle(Tr::tr("Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    // The dialog always takes the size its layout asks for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_tabs);
    m_tabs->setDocumentMode(false);
    m_general = new VorletSettingsGeneralView(location, m_tabs);
    m_tabs->addTab(m_general, Views::SymbolIcons::icon(u"gearshape"_s), Tr::tr("General"));
    // A null pane is allowed: the note takes its place, so the tab exists either way.
    if (!apiPane) {
        auto *note = new QLabel(Tr::tr("The local HTTP API has no settings in this build."));
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
        note->setPalette(palette);
        apiPane = note;
    }
    // Applies to the pane and the note alike. Both may still be without a parent here; addTab
    // gives them one.
    apiPane->setFixedSize(420, 240);
    m_tabs->addTab(apiPane, Views::SymbolIcons::icon(u"puzzlepiece.extension"_s), Tr::tr("API"));
}

} // namespace Vorlet::App
