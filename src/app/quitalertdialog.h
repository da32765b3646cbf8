#pragma once

#include <publish/quitalert.h>

class QWidget;

namespace Vorlet::Publish {

// The quit guard's question as a modal critical message box over `parent`.
QuitAlertAnswer runQuitAlert(QWidget *parent = nullptr);
// Asks the desktop to draw the user's attention to the application's window.
void requestQuitAttention();

} // namespace Vorlet::Publish
