#pragma once

#include <platform/result.h>

#include <QString>

class QSettings;

namespace Vorlet::Api {

// The settings of the local API (the passcode is in the secret store, see ApiPasscode).
struct ApiSettings
{
    static constexpr char enabledKey[] = "VorletSettingsAPIEnabledKey";
    static constexpr char portKey[] = "VorletSettingsAPIPortKey";
    static constexpr char usernameKey[] = "VorletSettingsAPIUsernameKey";
    static constexpr char usesPasscodeKey[] = "VorletSettingsAPIUsesPasscodeKey";
    static constexpr char passcodeAccount[] = "VorletSettingsAPIPasscodeKey";
    static constexpr char defaultPort[] = "8086";
    static constexpr char defaultUsername[] = "Vorlet";

    bool enabled = false;
    QString port = QString::fromLatin1(defaultPort);
    QString username = QString::fromLatin1(defaultUsername); // never empty

    friend bool operator==(const ApiSettings &, const ApiSettings &) = default;
};

// The settings as stored now; a missing or empty user name reads as "Vorlet".
ApiSettings loadApiSettings();
// Writes the defaults that have no value yet (port "8086", off, user "Vorlet").
void registerApiDefaults(QSettings &settings);
// The port text read as the server takes it: an optional sign and digits only, 0...65535;
// PublicAPIError otherwise.
[[nodiscard]] Result<int> parseApiPort(const QString &text);

} // namespace Vorlet::Api
