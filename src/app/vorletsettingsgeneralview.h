#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace Vorlet::App {

class LibraryLocation;

// The General tab: where the library lives (change or reset; not in the "Tindrel" edition) and
// the public IPFS gateway that public links go through.
class VorletSettingsGeneralView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletSettingsGeneralView)
public:
    static constexpr char dashboardRefreshNotification[] = "PublishedFoldersDashboardRefreshToolbarNotification";

    explicit VorletSettingsGeneralView(LibraryLocation &location, QWidget *parent = nullptr);

    QLabel *locationLabel() const { return m_location; }
    QPushButton *changeButton() const { return m_change; }
    QPushButton *resetButton() const { return m_reset; }
    QComboBox *gatewayPicker() const { return m_gateway; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void gatewayChosen(int index);

    LibraryLocation &m_location_;
    QLabel *m_location = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_reset = nullptr;
    QComboBox *m_gateway = nullptr;
};

} // namespace Vorlet::App
