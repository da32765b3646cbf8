/*
 * Gives code outside QObject classes a tr() with the context "Vorlet::Aggregation".
 */
#pragma once

#include <QCoreApplication>

namespace Vorlet::Aggregation {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Aggregation)
};

} // namespace Vorlet::Aggregation
