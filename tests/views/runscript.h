#pragma once

// Runs a script in a web page and waits for its result as text.

#include <QString>
#include <QTest>
#include <QWebEnginePage>

inline QString runScript(QWebEnginePage *page, const QString &script)
{
    QString result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value.toString();
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 5000))
        return QStringLiteral("timed out");
    return result;
}
