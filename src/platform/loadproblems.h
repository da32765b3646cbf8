#pragma once

#include <QString>
#include <QStringList>

namespace Vorlet {

// What the library load left out because it could not be read (a damaged site record or article
// record), gathered from the loaders' worker threads so that the store can tell the user once.
namespace LoadProblems {

// Notes one thing left out, as a short text for the user ("the article file X of the site Y").
void report(const QString &what);
// Everything noted since the last call, in the order noted.
QStringList take();

} // namespace LoadProblems

} // namespace Vorlet
