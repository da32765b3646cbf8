#pragma once

#include <platform/result.h>

#include <QString>

#include <mutex>

namespace Vorlet::Api {

// The API passcode, read once from the secret store and kept in memory for the protected routes;
// the settings pane is its only writer. Nothing here ever stores it anywhere else or logs it.
class ApiPasscode final
{
    Q_DISABLE_COPY_MOVE(ApiPasscode)
public:
    ApiPasscode() = default;

    // The passcode in memory; empty when none is stored or it could not be read.
    QString value() const;
    // Reads the secret store. A missing item gives the empty text; any other failure is an error
    // and keeps the stored item as it is (the memory copy is then empty: nothing passes).
    [[nodiscard]] Result<QString> load();
    // Stores a non-empty text and keeps it in memory once the secret store has it.
    [[nodiscard]] Result<> save(const QString &passcode);
    // The memory copy alone, after the caller stored `passcode` itself (empty: nothing passes).
    void remember(const QString &passcode);
    // 24 characters from the system's random source, letters and digits that cannot be misread.
    static QString generate();

private:
    mutable std::mutex m_mutex;
    QString m_value;
};

} // namespace Vorlet::Api
