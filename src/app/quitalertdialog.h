#pragma once

#include <publish/quitalert.h>

class QWidget;

namespace Vorlet::Publish {

class VorletStatusManager;

// The quit guard's question as a modal message box over `parent`. With `status`, the question
// closes itself (WorkEnded) once nothing the manager counts is under way any more.
QuitAlertAnswer runQuitAlert(QWidget *parent = nullptr, VorletStatusManager *status = nullptr);
// Asks the desktop to draw the user's attention to the application's window.
void requestQuitAttention();

} // namespace Vorlet::Publish
