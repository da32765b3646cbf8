#pragma once

// Reads a feed file with Debian's feed parser (python3-feedparser) and gives what it understood.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace FeedCheck {

inline bool available()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import feedparser")});
    return python.waitForFinished(30'000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// {"bozo": false, "version": "rss20", "title": ..., "entries": [{"title", "link", "id",
// "published", "enclosures": [{"href", "length", "type"}], "duration"}]}
inline QJsonObject parse(const QString &path)
{
    static const QString script = QStringLiteral(R"(
import json, sys, feedparser
d = feedparser.parse(sys.argv[1])
print(json.dumps({
    "bozo": bool(d.bozo), "error": str(d.get("bozo_exception", "")), "version": d.version,
    "title": d.feed.get("title", ""),
    "entries": [{"title": e.get("title", ""), "link": e.get("link", ""), "id": e.get("id", ""),
                 "published": bool(e.get("published_parsed")), "duration": e.get("itunes_duration", ""),
                 "summary": e.get("summary", ""),
                 "enclosures": [{"href": x.get("href", ""), "length": x.get("length", ""),
                                 "type": x.get("type", "")} for x in e.get("enclosures", [])]}
                for e in d.entries]}))
)");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    python.waitForFinished(60'000);
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace FeedCheck
