#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace Vorlet::Api {
class ApiRuntime;
class VorletAPIHelper;
}

namespace Vorlet::App {

class VorletSettingsAPIViewModel;

// The settings window's "API" tab: the switch, the port, the (always required) Basic
// authentication with its user name and a passcode shown masked, with reveal and copy.
class VorletSettingsAPIView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletSettingsAPIView)
public:
    explicit VorletSettingsAPIView(Api::VorletAPIHelper *helper, QWidget *parent = nullptr);
    // The pane of `api`'s helper; no pane without an API.
    static QWidget *makeFor(Api::ApiRuntime *api);

    VorletSettingsAPIViewModel &model() { return *m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();

    VorletSettingsAPIViewModel *m_model;
    QCheckBox *m_enabled;
    QLineEdit *m_port;
    QCheckBox *m_requireAuthentication;
    QLineEdit *m_username;
    QLineEdit *m_passcode;
    QToolButton *m_reveal;
    QToolButton *m_copy;
    QLabel *m_error;
};

} // namespace Vorlet::App
