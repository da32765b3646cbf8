/*
 * Keeps a copy of the keychain's API passcode in memory and makes new passcodes. The mutex guards
 * that copy alone and is not held during keychain calls, so a slow keychain does not block
 * value().
 */
#include "apipasscode.h"

#include "apisettings.h"
#include "tr.h"

#include <platform/keychainhelper.h>

#include <QRandomGenerator>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

QString ApiPasscode::value() const
{
    std::lock_guard lock(m_mutex);
    return m_value;
}

Result<QString> ApiPasscode::load()
{
    const Result<QByteArray> data = KeychainHelper::shared().loadData(QString::fromLatin1(ApiSettings::passcodeAccount));
    QString text;
    if (data) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8(*data);
        if (utf8.hasError())
            text.clear();
    }
    {
        std::lock_guard lock(m_mutex);
        // Replaced even when the read failed, so a passcode loaded earlier does not stay in force.
        m_value = text;
    }
    // A missing item is the normal state before a passcode is set and is not reported as an error.
    if (!data && data.error().code != ErrorCode::NotFound)
        return fail(ErrorCode::Io, Tr::tr("The API passcode could not be read from the keychain."), data.error().detail);
    return text;
}

Result<> ApiPasscode::save(const QString &passcode)
{
    if (passcode.isEmpty())
        return fail(VorletError::KeyManagerSavingKeyError, ErrorCode::Invalid, Tr::tr("The API passcode cannot be empty."));
    const Result<> saved = KeychainHelper::shared().saveString(passcode, QString::fromLatin1(ApiSettings::passcodeAccount));
    // Returning before the copy is touched keeps the previous passcode in force when the keychain
    // refuses the new one.
    if (!saved)
        return saved;
    std::lock_guard lock(m_mutex);
    m_value = passcode;
    return {};
}

void ApiPasscode::remember(const QString &passcode)
{
    std::lock_guard lock(m_mutex);
    m_value = passcode;
}

QString ApiPasscode::generate()
{
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    // sizeof counts the closing null character. The text has 57 characters, so bounded() gives 0
    // to 56 and never picks the null.
    constexpr quint32 size = sizeof(alphabet) - 1;
    QString passcode;
    for (int i = 0; i < 24; ++i)
        passcode.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(size)]));
    return passcode;
}

} // namespace Vorlet::Api
