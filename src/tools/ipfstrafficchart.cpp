/*
 * Turns bandwidth samples into what the traffic chart draws: bar items, a common scale, bar sizes,
 * label texts and colours. The functions keep no state, and they rely on the map being sorted by
 * time, so that its last entry is the latest sample.
 */
#include "ipfstrafficchart.h"

#include "tr.h"

#include <ipfs/ipfsstate.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::Tools::IPFSTrafficChart {

// The node reports no negative or undefined rate; should one come, it draws as none.
static quint64 wholeRate(double rate)
{
    if (!std::isfinite(rate) || rate <= 0)
        return 0;
    // Converting a double beyond the range of quint64 is undefined, so rates near 2^64 (about
    // 1.845e19) are capped before the cast.
    if (rate >= 1.8e19)
        return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(rate);
}

QList<IPFSTrafficChartItem> loadItems(const QMap<qint64, Ipfs::IPFSBandwidth> &bandwidths)
{
    QList<IPFSTrafficChartItem> items;
    // With 75 samples the first 15 are skipped; with 60 or fewer, none are.
    const qsizetype skip = std::max<qsizetype>(0, bandwidths.size() - maxItemCount);
    auto it = bandwidths.cbegin();
    std::advance(it, skip);
    for (; it != bandwidths.cend(); ++it)
        items.append({QUuid::createUuid(), it.key(), wholeRate(it->rateIn), wholeRate(it->rateOut)});
    return items;
}

quint64 maxRate(const QList<IPFSTrafficChartItem> &items)
{
    quint64 largest = 0;
    for (const IPFSTrafficChartItem &item : items)
        largest = std::max({largest, item.rateIn, item.rateOut});
    return largest;
}

double barWidth(double width, int count)
{
    // The width of a bar when all 60 places are filled: at 280 wide, (280 - 29.5) / 60 = 4.175.
    const double full = std::max(1.0, (width - barSpacing * (maxItemCount - 1)) / maxItemCount);
    if (count <= 0)
        return full;
    const double shared = width / count - barSpacing;
    // Few bars do not grow to fill the chart: 10 bars at 280 could each be 27.5 wide but stay at
    // 4.175. A share of zero or less, as with 60 bars at 20 wide, falls back to the full width,
    // there 1.
    return (full < shared || shared <= 0) ? full : shared;
}

double barHeight(quint64 rate, quint64 maxRate, double halfHeight)
{
    // Every rate is zero here; this avoids dividing by zero and leaves a line one unit high.
    if (maxRate == 0)
        return 1;
    return std::max(1.0, static_cast<double>(rate) / static_cast<double>(maxRate) * halfHeight);
}

QString rateLabel(Direction direction, const QMap<qint64, Ipfs::IPFSBandwidth> &bandwidths)
{
    const QString word = direction == Direction::In ? Tr::tr("In") : Tr::tr("Out");
    if (bandwidths.isEmpty())
        return word;
    const Ipfs::IPFSBandwidth &latest = bandwidths.last();
    const quint64 rate = wholeRate(direction == Direction::In ? latest.rateIn : latest.rateOut);
    // The formatter is given a signed number, so larger rates are capped before the cast.
    return word + u' ' + Ipfs::IPFSState::formatByteCount(static_cast<qint64>(std::min<quint64>(rate, INT64_MAX)))
           + u"/s"_s;
}

QString totals(const QMap<qint64, Ipfs::IPFSBandwidth> &bandwidths)
{
    if (bandwidths.isEmpty())
        return {};
    const Ipfs::IPFSBandwidth &latest = bandwidths.last();
    return Tr::tr("Total In: ") + Ipfs::IPFSState::formatByteCount(latest.totalIn) + Tr::tr(" Out: ")
           + Ipfs::IPFSState::formatByteCount(latest.totalOut);
}

QColor barColor(Direction direction, bool dark)
{
    QColor color = direction == Direction::In ? QColor(0, 122, 255) : QColor(255, 59, 48);
    color.setAlphaF(direction == Direction::In ? (dark ? 0.45 : 0.25) : (dark ? 0.5 : 0.35));
    return color;
}

} // namespace Vorlet::Tools::IPFSTrafficChart
