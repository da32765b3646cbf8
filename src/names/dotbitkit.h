#pragma once

#include "dwebrecord.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <optional>

namespace Vorlet::Names {

// Resolves a .bit account to its web record through the account-records indexer.
class DotBitKit final : public QObject
{
public:
    static DotBitKit &shared();
    // The indexer's "/v1/account/records"; its host is the setting
    // "VorletSettingsDotBitIndexerHostKey", read once on first use.
    static const QUrl &recordsURL();
    // Never fails: a short name, any transport or reply problem, or no usable record is nothing.
    QCoro::Task<std::optional<DWebRecord>> resolve(QString name) const;

private:
    DotBitKit() = default;
};

} // namespace Vorlet::Names
