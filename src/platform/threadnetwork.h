#pragma once

class QNetworkAccessManager;

namespace Vorlet {

// The network access of the calling thread: one manager per thread, made on first use and gone
// with its thread (or with the application on the main thread), so none outlives the event
// dispatcher it was made for.
QNetworkAccessManager &threadNetwork();

} // namespace Vorlet
