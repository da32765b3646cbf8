#!/usr/bin/env bash
# Writes the feed corpus of the following tests with two generators no one here wrote: Debian's
# hugo (its built-in RSS template, over a small generated site) and npm's "feed" package (RSS 2.0,
# Atom 1.0 and JSON Feed 1.0). The files are committed; run this again only to refresh them.
# Needs hugo and node/npm.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- hugo: a site with posts, built twice (the second time with one post more) ---------------
site="$work/site"
hugo new site "$site" >/dev/null
cat > "$site/config.toml" <<'TOML'
baseURL = "http://blog.example/"
title = "Ada & Friends: Notes"
languageCode = "en"
[outputs]
home = ["HTML", "RSS"]
section = ["HTML", "RSS"]
TOML
mkdir -p "$site/layouts/_default" "$site/content/posts"
cat > "$site/layouts/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{{ .Site.Title }}</title>
{{ range .AlternativeOutputFormats -}}
<link rel="{{ .Rel }}" type="{{ .MediaType.Type }}" href="{{ .RelPermalink }}">
{{ end -}}
<meta property="og:image" content="{{ "avatar.png" | relURL }}">
</head><body><h1>{{ .Site.Title }}</h1>
{{ range .Site.RegularPages }}<p><a href="{{ .RelPermalink }}">{{ .Title }}</a></p>{{ end }}
</body></html>
HTML
cp "$site/layouts/index.html" "$site/layouts/_default/list.html"
cat > "$site/layouts/_default/single.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"><title>{{ .Title }}</title></head>
<body><h1>{{ .Title }}</h1>{{ .Content }}</body></html>
HTML
post() { # file, title, date, body
    printf -- '---\ntitle: "%s"\ndate: %s\n---\n\n%s\n' "$2" "$3" "$4" > "$site/content/posts/$1.md"
}
post first-light "First light" 2023-01-05T09:30:00+01:00 "The *first* post, with a [link](https://example.org/)."
post fish-and-chips 'Fish & Chips <on Fridays>' 2023-02-14T18:00:00-05:00 "Ampersands & angle brackets <b>in</b> titles."
post cafe "Café Zürich — ünïcödé" 2023-03-01T00:00:00Z "Text in other scripts: 日本語, Ελληνικά, עברית."
post quotes "\\\"Quoted\\\" and 'single'" 2023-04-30T23:59:59+09:00 "Quotes in a title."
post long-read "A long read" 2023-05-20T12:00:00+00:00 "$(for i in $(seq 1 200); do printf 'Sentence %s of a long article. ' "$i"; done)"
hugo --source "$site" --destination "$work/v1" --quiet
mkdir -p "$here/hugo-site-v1" "$here/hugo-site-v2"
cp "$work/v1/index.html" "$work/v1/index.xml" "$here/hugo-site-v1/"
cp "$work/v1/index.xml" "$here/hugo-index.xml"
cp "$work/v1/posts/index.xml" "$here/hugo-posts.xml"
post new-post "A new post" 2023-06-01T08:00:00+02:00 "Written after the first follow."
hugo --source "$site" --destination "$work/v2" --quiet
cp "$work/v2/index.html" "$work/v2/index.xml" "$here/hugo-site-v2/"

# --- npm "feed": RSS 2.0, Atom 1.0 and JSON Feed 1.0 --------------------------------------------
mkdir -p "$work/npm"
(cd "$work/npm" && npm init -y >/dev/null && npm install --silent feed@4 >/dev/null)
cat > "$work/npm/make.js" <<'JS'
const { Feed } = require("feed");
const fs = require("fs");
const feed = new Feed({
  title: "Engines & Looms",
  description: "Notes on <analytical> engines",
  id: "https://engines.example/",
  link: "https://engines.example/",
  language: "en",
  favicon: "https://engines.example/favicon.ico",
  copyright: "All rights reserved",
  updated: new Date(Date.UTC(2023, 5, 1, 12, 0, 0)),
  feedLinks: { json: "https://engines.example/feed.json", atom: "https://engines.example/atom.xml" },
  author: { name: "Ada", email: "ada@engines.example", link: "https://engines.example/ada" },
});
const posts = [
  ["Note G", "https://engines.example/notes/g/", Date.UTC(1843, 8, 1, 10, 0, 0)],
  ["Bernoulli numbers & the engine", "https://engines.example/notes/bernoulli/?lang=en", Date.UTC(2023, 0, 15, 8, 30, 0)],
  ["Ünïcödé — テスト", "https://engines.example/notes/unicode/", Date.UTC(2023, 1, 28, 23, 59, 59)],
  ["<b>Markup</b> in a title", "https://engines.example/notes/markup/#top", Date.UTC(2023, 2, 1, 0, 0, 0)],
  ["Leap day", "https://engines.example/notes/leap/", Date.UTC(2024, 1, 29, 12, 0, 0)],
];
for (const [title, link, time] of posts) {
  feed.addItem({
    title, id: link, link,
    description: "A summary of " + title,
    content: "<p>The text of <em>" + title.replace(/&/g, "&amp;").replace(/</g, "&lt;") + "</em>.</p>",
    date: new Date(time), published: new Date(time),
    author: [{ name: "Ada" }],
  });
}
fs.writeFileSync("npm-feed-rss2.xml", feed.rss2());
fs.writeFileSync("npm-feed-atom1.xml", feed.atom1());
fs.writeFileSync("npm-feed-json1.json", feed.json1());
JS
(cd "$work/npm" && node make.js)
cp "$work/npm"/npm-feed-*.* "$here/"
echo "corpus written to $here"
