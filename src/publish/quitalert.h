#pragma once

#include <QString>

namespace Vorlet::Publish {

// The question asked when the user quits while a publish or rebuild is under way.
enum class QuitAlertAnswer { Wait, QuitAnyway, Other };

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
