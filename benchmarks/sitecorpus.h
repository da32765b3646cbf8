#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace Vorlet::Model {
class MyVorletModel;
}

// The corpus, the hugo site and the child processes the site benchmarks share.

// One article as both sides read it.
struct Post
{
    QString fileName; // the hugo content file
    QString title;
    QDateTime date;
    QStringList tags;
    QString body;     // Markdown without front matter
    QString original; // the whole file as hugo gets it
};

// Articles with a table, a code block, links and three of ten tags each, an hour apart.
QList<Post> generatedPosts(int count);
// The Markdown files of a folder, front matter with title, date and tags.
QList<Post> corpusPosts(const QString &folder);
void writeText(const QString &path, const QString &text);
// Layouts as a hugo user writes them, and the posts as its content.
void writeHugoSite(const QString &root, const QList<Post> &posts);
int countFiles(const QString &folder);
// The files under `folder` last changed at or after `since`.
int countFilesChangedSince(const QString &folder, const QDateTime &since);

// A site of `posts` in a library under `work` on the Plain template, its articles not yet built;
// it lives as long as the process.
Vorlet::Model::MyVorletModel *makeBenchSite(const QString &work, const QList<Post> &posts);

struct ChildRun
{
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs a program to its end, its output thrown away: whether it succeeded, its wall time and peak memory.
ChildRun runChild(const QStringList &arguments);
