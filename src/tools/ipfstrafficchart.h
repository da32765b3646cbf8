#pragma once

#include <ipfs/ipfsbandwidth.h>

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

namespace Vorlet::Tools {

// One pair of bars of the traffic chart: the rates of one sample in whole bytes per second.
struct IPFSTrafficChartItem
{
    QUuid id; // new for every item built
    qint64 created = 0; // the sample's second since 1970
    quint64 rateIn = 0;
    quint64 rateOut = 0;
    friend bool operator==(const IPFSTrafficChartItem &, const IPFSTrafficChartItem &) = default;
};

// The geometry and texts of the traffic chart, apart from its drawing.
namespace IPFSTrafficChart {

enum class Direction { In, Out };

inline constexpr int maxItemCount = 60;
inline constexpr double barSpacing = 0.5;

// The latest samples (at most 60), oldest first.
QList<IPFSTrafficChartItem> loadItems(const QMap<qint64, Ipfs::IPFSBandwidth> &bandwidths);
// The largest rate of either direction: one scale for both halves.
quint64 maxRate(const QList<IPFSTrafficChartItem> &items);
// The width of each bar when `count` bars share `width`.
double barWidth(double width, int count);
// The height of a bar in a half `halfHeight` high; at least 1.
double barHeight(quint64 rate, quint64 maxRate, double halfHeight);
// "In" / "Out", with the latest sample's rate ("In 1.2 kB/s") when there is one.
QString rateLabel(Direction direction, const QMap<qint64, Ipfs::IPFSBandwidth> &bandwidths);
// "Total In: <bytes> Out: <bytes>" of the latest sample; empty without samples.
QString totals(const QMap<qint64, Ipfs::IPFSBandwidth> &bandwidths);
QColor barColor(Direction direction, bool dark);

} // namespace IPFSTrafficChart

} // namespace Vorlet::Tools
