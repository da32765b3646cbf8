#include "vorletsettingsapiviewmodel.h"

#include "tr.h"

#include <api/apipasscode.h>
#include <api/apisettings.h>
#include <api/vorletapihelper.h>
#include <model/currentsettings.h>
#include <platform/keychainhelper.h>
#include <publish/debugline.h>

#include <QCoroTask>
#include <QSettings>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

using Api::ApiSettings;

static QString key(const char *name)
{
    return QString::fromLatin1(name);
}

VorletSettingsAPIViewModel::VorletSettingsAPIViewModel(Api::VorletAPIHelper *helper, QObject *parent)
    : QObject(parent)
    , m_helper(helper)
{
}

void VorletSettingsAPIViewModel::load()
{
    QSettings settings;
    Api::registerApiDefaults(settings);
    m_enabled = settings.value(key(ApiSettings::enabledKey), false).toBool();
    m_port = settings.value(key(ApiSettings::portKey), key(ApiSettings::defaultPort)).toString();
    m_username = settings.value(key(ApiSettings::usernameKey), key(ApiSettings::defaultUsername)).toString();
    Q_EMIT changed();
    QCoro::connect(KeychainHelper::shared().loadDataAsync(key(ApiSettings::passcodeAccount)), this,
                   [this](const Result<QByteArray> &data) {
                       m_passcodeUnreadable = !data && data.error().code != ErrorCode::NotFound;
                       m_error = m_passcodeUnreadable
                                     ? Tr::tr("The passcode could not be read from the keychain: %1").arg(data.error().message)
                                     : QString();
                       if (data) {
                           QStringDecoder utf8(QStringDecoder::Utf8);
                           const QString text = utf8(*data);
                           m_passcode = utf8.hasError() ? QString() : text;
                       }
                       if (m_helper && !m_passcodeUnreadable)
                           m_helper->passcode().remember(m_passcode);
                       if (m_enabled && m_passcode.isEmpty() && !m_passcodeUnreadable)
                           storePasscode(Api::ApiPasscode::generate());
                       Q_EMIT changed();
                   });
}

void VorletSettingsAPIViewModel::relaunch()
{
    if (m_helper)
        m_helper->relaunchServer();
}

void VorletSettingsAPIViewModel::setApiEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    QSettings().setValue(key(ApiSettings::enabledKey), enabled);
    // Authentication is always on: the first switch-on makes a passcode when none is stored.
    if (enabled && m_passcode.isEmpty() && !m_passcodeUnreadable)
        storePasscode(Api::ApiPasscode::generate());
    Q_EMIT changed();
    relaunch();
}

void VorletSettingsAPIViewModel::setApiPort(const QString &port)
{
    if (port == m_port)
        return;
    m_port = port;
    QSettings().setValue(key(ApiSettings::portKey), port);
    Q_EMIT changed();
    relaunch();
}

void VorletSettingsAPIViewModel::setApiUsername(const QString &username)
{
    if (username == m_username)
        return;
    m_username = username; // an empty name reads as "Vorlet"
    QSettings().setValue(key(ApiSettings::usernameKey), username);
    Q_EMIT changed();
    relaunch();
}

void VorletSettingsAPIViewModel::setApiPasscode(const QString &passcode)
{
    if (passcode == m_passcode)
        return;
    m_passcode = passcode;
    Q_EMIT changed();
    if (passcode.isEmpty()) {
        // The stored passcode stays; nothing passes until a new one is entered.
        if (m_helper)
            m_helper->passcode().remember(QString());
        relaunch();
        return;
    }
    storePasscode(passcode);
}

void VorletSettingsAPIViewModel::storePasscode(const QString &passcode)
{
    m_passcode = passcode;
    QCoro::connect(KeychainHelper::shared().saveStringAsync(passcode, key(ApiSettings::passcodeAccount)), this,
                   [this, passcode](const Result<> &saved) {
                       if (!saved) {
                           Publish::printDebugLine(u"failed to save passcode to keychain: "_s + saved.error().message);
                           m_error = Tr::tr("The passcode could not be saved in the keychain: %1").arg(saved.error().message);
                       } else {
                           m_error.clear();
                           m_passcodeUnreadable = false;
                           if (m_helper && m_passcode == passcode)
                               m_helper->passcode().remember(passcode);
                       }
                       Q_EMIT changed();
                       relaunch();
                   });
}

void VorletSettingsAPIViewModel::setShowingPasscode(bool showing)
{
    if (showing == m_showingPasscode)
        return;
    m_showingPasscode = showing;
    Q_EMIT changed();
}

} // namespace Vorlet::App
