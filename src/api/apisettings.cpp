/*
 * Reads, seeds and checks the stored settings of the local API; the port stays text throughout and
 * becomes a number only in parseApiPort().
 */
#include "apisettings.h"

#include "tr.h"

#include <model/currentsettings.h>

#include <QRegularExpression>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

ApiSettings loadApiSettings()
{
    using Model::CurrentSettings::value;
    ApiSettings settings;
    settings.enabled = value(QString::fromLatin1(ApiSettings::enabledKey), false).toBool();
    settings.port = value(QString::fromLatin1(ApiSettings::portKey), QString::fromLatin1(ApiSettings::defaultPort)).toString();
    const QString username = value(QString::fromLatin1(ApiSettings::usernameKey)).toString();
    if (!username.isEmpty())
        settings.username = username;
    return settings;
}

void registerApiDefaults(QSettings &settings)
{
    // Each key is tested by presence, so a choice already stored, false or empty text included, is
    // not overwritten.
    if (!settings.contains(QString::fromLatin1(ApiSettings::portKey)))
        settings.setValue(QString::fromLatin1(ApiSettings::portKey), QString::fromLatin1(ApiSettings::defaultPort));
    if (!settings.contains(QString::fromLatin1(ApiSettings::enabledKey)))
        settings.setValue(QString::fromLatin1(ApiSettings::enabledKey), false);
    if (!settings.contains(QString::fromLatin1(ApiSettings::usernameKey)))
        settings.setValue(QString::fromLatin1(ApiSettings::usernameKey), QString::fromLatin1(ApiSettings::defaultUsername));
}

Result<int> parseApiPort(const QString &text)
{
    static const QRegularExpression grammar(u"^[+-]?[0-9]+$"_s);
    bool ok = false;
    // The grammar comes first because toInt() alone would skip surrounding blanks. "+8086" gives
    // 8086 and "-0" gives 0; "-1" and "70000" fall to the range check, and a number too large for
    // an int leaves ok false.
    const int port = grammar.match(text).hasMatch() ? text.toInt(&ok) : -1;
    if (!ok || port < 0 || port > 65535)
        return fail(VorletError::PublicAPIError, ErrorCode::Invalid,
                    Tr::tr("The API server port \"%1\" is not a port number.").arg(text));
    return port;
}

} // namespace Vorlet::Api
