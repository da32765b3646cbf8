#pragma once

#include "librarylocation.h"

class QWidget;

namespace Vorlet::App {

// The alert that says the chosen library cannot be reached and lets the user decide: look
// again once its disk is back, choose where the library is, use the default library, or quit.
namespace LibraryUnavailableAlert {

inline constexpr char objectName[] = "libraryUnavailableAlert";

// Shows the alert over `parent` (window-modal there, application-modal without one) and gives
// the user's answer; closing it counts as "Try Again".
LibraryLocation::UnavailableChoice ask(QWidget *parent, const QString &chosenFolder);

} // namespace LibraryUnavailableAlert

} // namespace Vorlet::App
