#pragma once

#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace Vorlet::Store {

// The user's order of sites in the sidebar, saved as a list of upper-case UUID texts.
namespace SiteOrder {

// The ids of a saved order value: nothing when the value is no list or holds anything but
// strings; strings that are no UUID are dropped, repeats kept.
std::optional<QList<QUuid>> savedIds(const QVariant &value);

// Sorts `ids` (a site list's ids, the permutation applied to the sites by the caller) into the
// saved order: a stable insertion sort where a comes before b when both occur in `saved` and
// a's first occurrence is earlier. A site missing from `saved` never moves and nothing moves
// past it. Gives the new positions: result[i] is the old position of the site now at i.
QList<int> sortedPositions(const QList<QUuid> &ids, const QList<QUuid> &saved);

// Moves the elements at `positions` in front of the one at `destination` (size: to the end),
// keeping their relative order. Positions outside the list are ignored.
template<typename T>
QList<T> moved(const QList<T> &list, const QSet<int> &positions, int destination)
{
    QList<T> taken;
    QList<T> rest;
    int insertAt = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (i == destination)
            insertAt = int(rest.size());
        if (positions.contains(i))
            taken.append(list.at(i));
        else
            rest.append(list.at(i));
    }
    if (destination >= list.size())
        insertAt = int(rest.size());
    for (int i = 0; i < taken.size(); ++i)
        rest.insert(insertAt + i, taken.at(i));
    return rest;
}

// The saved form of a list of ids.
QStringList idTexts(const QList<QUuid> &ids);

} // namespace SiteOrder

} // namespace Vorlet::Store
