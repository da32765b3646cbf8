#include "../command.h"
#include <servers/daemonclient.h>
#include <unixfs/directoryimporter.h>
#include "../exchange/provider.h"
#include <repo/addjournal.h>
#include <repo/gclock.h>
#include <repo/pinstore.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>

#include <future>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

QJsonObject addedEvent(const QString &name, const AddedNode &node)
{
    return {{u"Name"_s, name}, {u"Hash"_s, node.cid.toString()},
            {u"Size"_s, QString::number(node.cumulativeSize)}};
}

// Pins what was added, and has it announced: a daemon that holds the repository pins it and
// announces it at once as its strategy says (an unpinned add only where every block is
// announced); without one it is pinned here and announced when a daemon starts.
Vorlet::Result<> keep(const CommandRequest &request, const Cid &root)
{
    const bool pin = request.flag(u"pin"_s, true);
    if (request.fromCommandLine) {
        CommandRequest daemon;
        daemon.repo = request.repo;
        daemon.arguments = {root.toString()};
        const auto config = request.repo->config();
        const bool announceAll = config && Provider::strategyFromText((*config)[u"Reprovider"_s][u"Strategy"_s].toString())
                                               == Provider::Strategy::All;
        if (!pin && !announceAll)
            return {};
        if (!pin)
            daemon.options.insert(u"recursive"_s, u"true"_s);
        if (const auto answered = forwardToDaemon(daemon, pin ? u"pin/add"_s : u"dht/provide"_s)) {
            if (!*answered)
                return fail(answered->error());
            return {};
        }
    }
    if (!pin)
        return {};
    return PinStore(*request.repo).add(root);
}

Vorlet::Result<QJsonValue> add(CommandRequest &request)
{
    bool versionOk = false;
    const int version = request.option(u"cid-version"_s, u"0"_s).toInt(&versionOk);
    if (!versionOk || (version != 0 && version != 1))
        return fail(ErrorCode::Invalid, u"unknown CID version "_s + request.option(u"cid-version"_s));
    ImportOptions options;
    options.cidVersion = version;
    // Version 1 implies raw leaves unless they are turned off.
    options.rawLeaves = request.flag(u"raw-leaves"_s, version == 1);
    options.includeHidden = request.flag(u"hidden"_s);
    Repo &repo = *request.repo;
    // The blocks written stay until they are pinned: no garbage collection runs meanwhile.
    const auto inUse = GcLock::use(repo);
    if (!inUse)
        return fail(inUse.error());
    // What the add writes is recorded until it ends: an add cut short leaves a journal of
    // what the daemon is to remove at its start.
    auto opened = AddJournal::open(repo);
    if (!opened)
        return fail(opened.error());
    const std::shared_ptr<AddJournal> journal = std::move(*opened);
    repo.blocks().setJournal(journal);
    const auto unset = qScopeGuard([&repo] { repo.blocks().setJournal(nullptr); });
    // Files unchanged since an earlier add are taken as it made them, once their blocks are
    // found still stored.
    AddCache cache(repo.filePath(u"addcache"_s), &repo.blocks());
    const bool quieter = request.flag(u"quieter"_s);
    QJsonArray events;
    for (const QString &argument : request.arguments) {
        const QByteArray path = QFile::encodeName(argument);
        struct stat info {};
        if (::stat(path.constData(), &info) != 0)
            return fail(ErrorCode::Io, argument + u": no such file or directory"_s);
        if (S_ISDIR(info.st_mode) && !request.flag(u"recursive"_s))
            return fail(ErrorCode::Invalid,
                        argument + u" is a directory, use the '-r' flag to specify directories"_s);
        QString base = argument;
        while (base.size() > 1 && base.endsWith(u'/'))
            base.chop(1);
        const QString parent = QFileInfo(base).path();
        const qsizetype prefix = parent == u"."_s && !base.startsWith(u"./"_s) ? 0 : parent.size() + 1;
        DirectoryImporter importer(repo.blocks(), options);
        importer.setCache(&cache);
        // Files as they are added, then the folders from the innermost out, the root last; only
        // the root when that is all that is asked for.
        QJsonArray folders;
        if (!quieter) {
            importer.onAdded = [&](const QByteArray &added, const AddedNode &node, bool isFolder) {
                (isFolder ? folders : events).append(addedEvent(QFile::decodeName(added).mid(prefix), node));
            };
        }
        auto root = importer.add(QFile::encodeName(base));
        if (!root)
            return fail(root.error());
        // Every block is on disk before the root is pinned or reported. Only a cache of blocks on
        // disk is kept (losing it costs no more than hashing again): it is encoded meanwhile,
        // and written after.
        std::future<QByteArray> encoding = std::async(std::launch::async, [&cache] { return cache.encoded(); });
        if (auto synced = repo.blocks().syncAll(); !synced)
            return fail(synced.error());
        if (auto saved = cache.store(encoding.get()); !saved)
            qWarning().noquote() << saved.error().message;
        for (const QJsonValue &folder : std::as_const(folders))
            events.append(folder);
        if (quieter)
            events.append(addedEvent(base.mid(prefix), *root));
        if (auto kept = keep(request, root->cid); !kept)
            return fail(kept.error());
    }
    journal->done();
    return events;
}

QByteArray addText(const QJsonValue &value, const CommandRequest &request)
{
    const QJsonArray events = value.toArray();
    if (request.flag(u"quieter"_s))
        return events.isEmpty() ? QByteArray() : events.last()[u"Hash"_s].toString().toLatin1() + '\n';
    QByteArray out;
    for (const QJsonValue &event : events) {
        if (request.flag(u"quiet"_s))
            out += event[u"Hash"_s].toString().toLatin1() + '\n';
        else
            out += "added " + event[u"Hash"_s].toString().toLatin1() + ' ' + event[u"Name"_s].toString().toUtf8() + '\n';
    }
    return out;
}

} // namespace

QList<Command> addCommands()
{
    Command command;
    command.path = u"add"_s;
    command.arguments = {{u"path"_s, true, true}};
    command.options = {{u"recursive"_s, u'r', true}, {u"quiet"_s, u'q', true},
                       {u"quieter"_s, u'Q', true}, {u"pin"_s, {}, true},
                       {u"hidden"_s, u'H', true}, {u"cid-version"_s, {}, false},
                       {u"progress"_s, u'p', true}, {u"raw-leaves"_s, {}, true}};
    command.run = add;
    command.text = addText;
    command.commandLineOnly = true;
    return {command};
}

} // namespace IpfsNode
