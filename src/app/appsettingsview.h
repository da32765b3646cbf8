#pragma once

#include <QDialog>

class QTabWidget;

namespace Vorlet::App {

class LibraryLocation;
class VorletSettingsGeneralView;

// The settings window: the General tab and the local API's pane, each 420 by 240.
class AppSettingsView final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppSettingsView)
public:
    enum class Tab { general, vorlets, api, publishedFolders };

    // `apiPane` is the local API's settings pane; nothing shows a note in its place.
    AppSettingsView(LibraryLocation &location, QWidget *apiPane, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    VorletSettingsGeneralView *general() const { return m_general; }

private:
    QTabWidget *m_tabs = nullptr;
    VorletSettingsGeneralView *m_general = nullptr;
};

} // namespace Vorlet::App
