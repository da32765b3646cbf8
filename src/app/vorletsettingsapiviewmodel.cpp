/*
 * Holds the state of the API settings and turns each edit into a stored value and a server
 * restart. load() fills the fields from QSettings at once and from the keychain later, so
 * changed() goes out first without the passcode and again with it. The setters for switch, port
 * and user name write, announce and then relaunch; a new passcode goes through storePasscode(),
 * which relaunches after the keychain has answered. The helper may be null, and then the settings
 * are still written but no server is touched.
 */
#include "vorletsettingsapiviewmodel.h"

#include "tr.h"

#include <api/apipasscode.h>
#include <api/apisettings.h>
#include <api/vorletapihelper.h>
#include <model/currentsettings.h>
#include <platform/keychainhelper.h>
#include <publish/debugline.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QPointer>
#include <QSettings>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

using Api::ApiSettings;

// Serves for the setting names, the keychain account and the default values alike, as all of them
// are Latin-1 character constants.
static QString key(const char *name)
{
    return QString::fromLatin1(name);
}

VorletSettingsAPIViewModel::VorletSettingsAPIViewModel(Api::VorletAPIHelper *helper, QObject *parent)
    : QObject(parent)
    , m_helper(helper)
{
}

// May run again on the same object. The keychain callback is bound to this object, so it is not
// called once the view model is gone.
void VorletSettingsAPIViewModel::load()
{
    QSettings settings;
    Api::registerApiDefaults(settings);
    m_enabled = settings.value(key(ApiSettings::enabledKey), false).toBool();
    m_port = settings.value(key(ApiSettings::portKey), key(ApiSettings::defaultPort)).toString();
    m_username = settings.value(key(ApiSettings::usernameKey), key(ApiSettings::defaultUsername)).toString();
    // A server that did not start before the pane was shown (a port saved earlier) says so.
    if (const std::optional<Result<>> last = m_helper ? m_helper->lastStart() : std::nullopt)
        started(*last);
    Q_EMIT changed();
    QCoro::connect(KeychainHelper::shared().loadDataAsync(key(ApiSettings::passcodeAccount)), this,
                   [this](const Result<QByteArray> &data) {
                       // "Not found" is an ordinary answer, a keychain without a passcode yet. Any
                       // other error sets the flag that keeps a generated passcode from
                       // overwriting one that exists but could not be read.
                       m_passcodeUnreadable = !data && data.error().code != ErrorCode::NotFound;
                       m_error = m_passcodeUnreadable
                                     ? Tr::tr("The passcode could not be read from the keychain: %1").arg(data.error().message)
                                     : QString();
                       // Without data m_passcode keeps what it held, which is empty on a first
                       // load.
                       if (data) {
                           QStringDecoder utf8(QStringDecoder::Utf8);
                           const QString text = utf8(*data);
                           // Bytes that are not valid UTF-8 count as no passcode.
                           m_passcode = utf8.hasError() ? QString() : text;
                       }
                       // After a failed read the helper is told nothing and keeps the passcode it
                       // had.
                       if (m_helper && !m_passcodeUnreadable)
                           m_helper->passcode().remember(m_passcode);
                       // Covers an API that was switched on earlier but has no passcode.
                       // storePasscode() sets m_passcode before it waits for the keychain, so the
                       // changed() below already carries the generated one.
                       if (m_enabled && m_passcode.isEmpty() && !m_passcodeUnreadable)
                           storePasscode(Api::ApiPasscode::generate());
                       Q_EMIT changed();
                   });
}

void VorletSettingsAPIViewModel::relaunch()
{
    if (!m_helper)
        return;
    // What an earlier start said no longer holds; this relaunch tells anew.
    m_startError.clear();
    // The outcome comes on the relaunch thread and is taken in on the GUI thread, if the pane
    // is still there.
    m_helper->relaunchServer([self = QPointer<VorletSettingsAPIViewModel>(this)](const Result<> &result) {
        QMetaObject::invokeMethod(qApp, [self, result] {
            if (self)
                self->started(result);
        });
    });
}

void VorletSettingsAPIViewModel::started(const Result<> &result)
{
    // An empty text stands for a successful start. A detail is added in brackets only when it says
    // more: message "A" with detail "B" gives "A (B)", while "A" with detail "A" stays "A".
    QString text;
    if (!result) {
        const Error &error = result.error();
        text = error.message; // the server's own sentence, "The API server could not listen on port ..."
        if (!error.detail.isEmpty() && error.detail != error.message)
            text += u" ("_s + error.detail + u')';
    }
    if (text == m_startError)
        return;
    m_startError = text;
    Q_EMIT changed();
}

// The parse alone is not enough: a port text that parses to 0 is still refused by the lower bound
// here.
bool VorletSettingsAPIViewModel::isUsablePort(const QString &port)
{
    const Result<int> number = Api::parseApiPort(port);
    return number && *number >= 1;
}

// Port and start problems are told only while the API is on, a keychain problem in either case. An
// unusable port hides the server's start error, so at most two problems are listed.
QString VorletSettingsAPIViewModel::errorText() const
{
    QStringList lines;
    if (!m_error.isEmpty())
        lines.append(m_error);
    if (m_enabled && !isUsablePort(m_port)) {
        // The server's own word on it would only say the same.
        lines.append(m_port.trimmed().isEmpty()
                         ? Tr::tr("The API stays off until a port is given: a number from 1 to 65535.")
                         : Tr::tr("\"%1\" is not a port: the API stays off until the port is a number from 1 to 65535.")
                               .arg(m_port));
    } else if (m_enabled && !m_startError.isEmpty()) {
        lines.append(m_startError);
    }
    return lines.join(u'\n');
}

void VorletSettingsAPIViewModel::setApiEnabled(bool enabled)
{
    // Setting the value already held neither writes nor restarts the server. The other setters
    // keep the same rule.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    QSettings().setValue(key(ApiSettings::enabledKey), enabled);
    // Authentication is always on: the first switch-on makes a passcode when none is stored.
    if (enabled && m_passcode.isEmpty() && !m_passcodeUnreadable)
        storePasscode(Api::ApiPasscode::generate());
    Q_EMIT changed();
    // Does not wait for the keychain. When a passcode was just generated, the callback in
    // storePasscode() hands it to the helper and relaunches a second time.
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
        // This branch goes round storePasscode(), so it has to relaunch by itself.
        relaunch();
        return;
    }
    storePasscode(passcode);
}

// Shows the new passcode at once but gives it to the helper only after the keychain has saved it.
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
                           // What the keychain holds is known again after a successful save, so
                           // generating a passcode is allowed once more.
                           m_passcodeUnreadable = false;
                           // The field may have changed while the save ran. If "one" is being
                           // saved when "two" is entered, the callback for "one" finds "two" in
                           // m_passcode and hands over nothing; the callback for "two" does.
                           if (m_helper && m_passcode == passcode)
                               m_helper->passcode().remember(passcode);
                       }
                       Q_EMIT changed();
                       relaunch();
                   });
}

// Concerns the display alone: nothing is stored and the server keeps running.
void VorletSettingsAPIViewModel::setShowingPasscode(bool showing)
{
    if (showing == m_showingPasscode)
        return;
    m_showingPasscode = showing;
    Q_EMIT changed();
}

} // namespace Vorlet::App
