#pragma once

#include <publish/quitalert.h>

class QWidget;

namespace Vorlet::Publish {

class VorletStatusManager;

// The quit guard's question as a modal message box over `parent`. With `status`, the question
// closes itself (WorkEnded) once nothing the manager counts has been under way for
// settleMilliseconds: work that hands on to more work keeps it open.
inline constexpr int settleMilliseconds = 1500;
QuitAlertAnswer runQuitAlert(QWidget *parent = nullptr, VorletStatusManager *status = nullptr);
// Asks the desktop to draw the user's attention to the application's window.
void requestQuitAttention();

} // namespace Vorlet::Publish
