#pragma once

#include <platform/result.h>

#include <QObject>
#include <QString>

namespace Vorlet::Api {
class VorletAPIHelper;
}

namespace Vorlet::App {

// The API tab's state and reactions: every change is written to the settings (or the passcode
// to the secret store) and relaunches the server. Authentication is always on: switching the
// API on without a stored passcode makes one; an emptied passcode field leaves the stored one
// in the secret store and lets nothing in until a new one is entered. A secret-store failure
// other than "not found" keeps the stored passcode and is shown. A port that is not a number
// from 1 to 65535 is saved as typed (the server then stays off) and said to be no port; a
// server that could not start says why, until a relaunch works.
class VorletSettingsAPIViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletSettingsAPIViewModel)
    Q_PROPERTY(bool apiEnabled READ apiEnabled WRITE setApiEnabled NOTIFY changed)
    Q_PROPERTY(QString apiPort READ apiPort WRITE setApiPort NOTIFY changed)
    Q_PROPERTY(QString apiUsername READ apiUsername WRITE setApiUsername NOTIFY changed)
    Q_PROPERTY(QString apiPasscode READ apiPasscode WRITE setApiPasscode NOTIFY changed)
    Q_PROPERTY(bool isShowingPasscode READ isShowingPasscode WRITE setShowingPasscode NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    // `helper` may be null (no API in this build): the settings are still written.
    explicit VorletSettingsAPIViewModel(Api::VorletAPIHelper *helper, QObject *parent = nullptr);

    // Reads the settings and the passcode (each time the pane is shown).
    void load();

    bool apiEnabled() const { return m_enabled; }
    void setApiEnabled(bool enabled);
    QString apiPort() const { return m_port; }
    void setApiPort(const QString &port);
    QString apiUsername() const { return m_username; }
    void setApiUsername(const QString &username);
    QString apiPasscode() const { return m_passcode; }
    void setApiPasscode(const QString &passcode);
    bool isShowingPasscode() const { return m_showingPasscode; }
    void setShowingPasscode(bool showing);
    // What is wrong, one problem a line: the keychain, the port, the server's start.
    QString errorText() const;
    // The port as typed is a number from 1 to 65535.
    static bool isUsablePort(const QString &port);

Q_SIGNALS:
    void changed();

private:
    void relaunch();
    void started(const Result<> &result);
    void storePasscode(const QString &passcode);

    Api::VorletAPIHelper *m_helper;
    bool m_enabled = false;
    QString m_port;
    QString m_username;
    QString m_passcode;
    bool m_showingPasscode = false;
    bool m_passcodeUnreadable = false; // the secret store failed: never overwrite what it holds
    QString m_error;      // of the keychain
    QString m_startError; // of the server's latest start
};

} // namespace Vorlet::App
