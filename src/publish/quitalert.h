#pragma once

#include <QString>

namespace Vorlet::Publish {

// The question asked when the user quits while a publish or rebuild is under way; WorkEnded when
// the work it names ended while it was open, and it closed itself.
enum class QuitAlertAnswer { Wait, QuitAnyway, WorkEnded, Other };

struct QuitAlertTexts
{
    static QString message()
    {
        return QStringLiteral(
            "There are unfinished publish processes running, please wait a few more seconds.");
    }
    static QString waitButton() { return QStringLiteral("Wait"); }
    static QString quitAnywayButton() { return QStringLiteral("Quit Anyway"); }
};

} // namespace Vorlet::Publish
