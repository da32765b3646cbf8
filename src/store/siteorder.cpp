/*
 * Turns a saved site order into ids, works out where each site of a list goes by it, and turns ids
 * back into texts for saving. No state is kept, and the caller's site list is never touched: it
 * gets positions to apply.
 */
#include "siteorder.h"

#include <model/jsoncoder.h>

#include <QHash>

namespace Vorlet::Store::SiteOrder {

std::optional<QList<QUuid>> savedIds(const QVariant &value)
{
    // Both types pass because idTexts gives a QStringList; toList converts either one.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QList<QUuid> ids;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        const QUuid id = Model::JSONCoder::uuidFromString(element.toString());
        if (!id.isNull())
            ids.append(id);
    }
    return ids;
}

QList<int> sortedPositions(const QList<QUuid> &ids, const QList<QUuid> &saved)
{
    QHash<QUuid, int> firstOccurrence;
    for (int i = 0; i < saved.size(); ++i) {
        // The first index wins: with A, B, A saved, A keeps rank 0.
        if (!firstOccurrence.contains(saved.at(i)))
            firstOccurrence.insert(saved.at(i), i);
    }

    QList<int> order;
    order.reserve(ids.size());
    for (int i = 0; i < ids.size(); ++i)
        order.append(i);
    const auto before = [&](int a, int b) {
        const auto rankA = firstOccurrence.constFind(ids.at(a));
        const auto rankB = firstOccurrence.constFind(ids.at(b));
        return rankA != firstOccurrence.constEnd() && rankB != firstOccurrence.constEnd() && *rankA < *rankB;
    };
    // Not a strict weak order (unlisted sites compare neither way), so no library sort: each
    // site walks toward the front while it comes before the one in front of it.
    for (int i = 1; i < order.size(); ++i) {
        // With A, C saved, the ids X, C, A give 0, 2, 1: A passes C but stops at the unlisted X.
        // C, X, A stay as they are, since X blocks A.
        for (int j = i; j > 0 && before(order.at(j), order.at(j - 1)); --j)
            order.swapItemsAt(j, j - 1);
    }
    return order;
}

QStringList idTexts(const QList<QUuid> &ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (const QUuid &id : ids)
        texts.append(Model::JSONCoder::encodeUuid(id));
    return texts;
}

} // namespace Vorlet::Store::SiteOrder
