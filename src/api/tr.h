/*
 * Gives the namespace's free functions and classes a tr() with the translation context
 * "Vorlet::Api".
 */
#pragma once

#include <QCoreApplication>

namespace Vorlet::Api {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Api)
};

} // namespace Vorlet::Api
