#!/usr/bin/env python3
"""Prints what python3-feedparser reads from a feed file, as JSON, for the corpus test: the feed's
title and, per entry, its title, first link, id and publication time (Unix seconds).

Debian's feedparser (6.0) has no JSON Feed reader, so a JSON Feed is read with Python's own json
module and ISO 8601 dates, field by field under the names JSON Feed 1.x documents use."""
import calendar
import datetime
import json
import sys

import feedparser


def seconds(entry):
    parsed = entry.get("published_parsed") or entry.get("updated_parsed")
    return calendar.timegm(parsed) if parsed else None


def read_xml(data):
    parsed = feedparser.parse(data)
    entries = []
    for entry in parsed.entries:
        links = entry.get("links") or []
        entries.append({
            "title": entry.get("title"),
            "link": links[0].get("href") if links else entry.get("link"),
            "id": entry.get("id"),
            "published": seconds(entry),
        })
    return {"title": parsed.feed.get("title"), "version": parsed.get("version"), "entries": entries}


def read_json_feed(data):
    feed = json.loads(data)
    entries = []
    for item in feed.get("items", []):
        published = item.get("date_published")
        stamp = None
        if isinstance(published, str):
            stamp = int(datetime.datetime.fromisoformat(published.replace("Z", "+00:00")).timestamp())
        entries.append({"title": item.get("title"), "link": item.get("url"),
                        "id": str(item["id"]) if "id" in item else None, "published": stamp})
    return {"title": feed.get("title"), "version": "json", "entries": entries}


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    result = read_json_feed(data) if path.endswith(".json") else read_xml(data)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
