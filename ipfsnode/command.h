#pragma once

#include <repo/repo.h>

#include <platform/result.h>

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace IpfsNode {

class NodeNetwork;
namespace P2p {
class Swarm;
}

struct ArgumentSpec
{
    QString name;
    bool required = true;
    bool variadic = false;
};

struct OptionSpec
{
    QString name;
    QChar shortName;
    bool isFlag = false;
};

// One call of a command, from the command line or from /api/v0/<path>.
struct CommandRequest
{
    QStringList arguments;
    QHash<QString, QString> options;
    QString repoPath;
    std::optional<Repo> repo;
    bool fromCommandLine = false;
    // The running daemon's network; none on the command line and offline.
    NodeNetwork *network = nullptr;
    // The running daemon's swarm, for commands served over the API; none on the command line.
    P2p::Swarm *swarm = nullptr;
    // Lines the command line prints before the result or the error: `reports` on standard
    // output, `warnings` on standard error. The API leaves them out.
    QStringList reports;
    QStringList warnings;

    bool flag(const QString &name, bool fallback = false) const;
    QString option(const QString &name, const QString &fallback = {}) const;
    bool has(const QString &name) const { return options.contains(name); }
};

// Where a command that answers bytes (cat, block get) writes them; false: stop, the reader
// has gone.
using ByteSink = std::function<bool(const char *data, qsizetype size)>;
using ByteWriter = std::function<Vorlet::Result<>(const ByteSink &sink)>;

// A command of the node: the command line and the RPC API both dispatch through one table of
// these. `run` answers the JSON the API sends; `text` turns it into command-line output. A
// command that answers bytes has `open` instead: it checks the request and gives the writer
// that streams them, so a failure is told before any byte is sent.
struct Command
{
    QString path; // "key/gen"
    QList<ArgumentSpec> arguments;
    QList<OptionSpec> options;
    std::function<Vorlet::Result<QJsonValue>(CommandRequest &)> run;
    std::function<QByteArray(const QJsonValue &, const CommandRequest &)> text;
    bool commandLineOnly = false; // works on local paths or the process itself
    bool needsRepo = true;
    std::function<Vorlet::Result<ByteWriter>(CommandRequest &)> open = nullptr;
    // For an `open` command whose bytes are lines of JSON: each line as the command line prints it.
    std::function<QByteArray(const QByteArray &line)> lineText = nullptr;
    // The command line hands the command to the daemon that holds the repository, when one
    // runs; false for those that reach it themselves.
    bool forwarded = true;

    bool forwardedToDaemon() const { return forwarded && !commandLineOnly && needsRepo; }
};

const QList<Command> &commandTable();
const Command *findCommand(const QString &path);

// Checks option values and the arguments against `command`; the text is the error reply.
Vorlet::Result<> validateRequest(const Command &command, const CommandRequest &request);

// The CLI's JSON output for commands without their own text form.
QByteArray jsonText(const QJsonValue &value);

QList<Command> addCommands();
QList<Command> blockCommands();
QList<Command> configCommands();
QList<Command> daemonCommands();
QList<Command> infoCommands();
QList<Command> keyCommands();
QList<Command> nameCommands();
QList<Command> pinCommands();
QList<Command> repoCommands();
QList<Command> swarmCommands();
QList<Command> dhtCommands();

} // namespace IpfsNode
