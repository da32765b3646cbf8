#pragma once

#include <QString>

#include <functional>

namespace Vorlet::Wallet {

// Where the wallet's progress lines go: standard output in the debug form (debugPrint) unless a
// caller, such as a test, reads them itself.
using PrintLine = std::function<void(const QString &line)>;

} // namespace Vorlet::Wallet
