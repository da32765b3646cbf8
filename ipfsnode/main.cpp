/*
 * Runs one command of the node from the command line and turns its outcome into output and an exit
 * code. parseCommandLine matches the words against the known commands and fills a CommandRequest,
 * which main completes with the repository path and, where the command needs it, an opened
 * repository. A command that can be forwarded goes to a daemon first and runs in this process when
 * none takes it. Results go to standard output, errors and warnings to standard error, and a
 * failure gives exit code 1.
 */
#include "command.h"
#include <servers/daemonclient.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;
using namespace IpfsNode;

namespace {

struct Parsed
{
    const Command *command = nullptr;
    CommandRequest request;
};

// The caller has already taken off the dashes, so "-x" and "--x" find the same option. The pointer
// goes into the command's own list and is null when nothing matches.
const OptionSpec *findOption(const Command &command, const QString &name)
{
    for (const OptionSpec &spec : command.options)
        if (spec.name == name || (name.size() == 1 && spec.shortName == name[0]))
            return &spec;
    return nullptr;
}

Vorlet::Result<Parsed> parseCommandLine(const QStringList &words)
{
    Parsed parsed;
    qsizetype used = 0;
    // The longest run of leading words that names a command ("key gen" before "key").
    for (qsizetype n = std::min<qsizetype>(2, words.size()); n > 0 && !parsed.command; --n) {
        // For "key gen mykey" n starts at 2 and looks up "key/gen"; if that were no command, n = 1
        // would try "key" and leave "gen" behind as an argument.
        const QStringList head = words.mid(0, n);
        parsed.command = findCommand(head.join(u'/'));
        used = n;
    }
    if (!parsed.command)
        return fail(ErrorCode::Invalid, words.isEmpty() ? u"no command given; try: init, daemon, add, key, name, pin, config, shutdown"_s
                                                        : u"unknown command \""_s + words.value(0) + u'"');
    const Command &command = *parsed.command;
    CommandRequest &request = parsed.request;
    bool onlyArguments = false;
    for (qsizetype i = used; i < words.size(); ++i) {
        const QString &word = words[i];
        // Tested before "--", so a second "--" is an ordinary argument, as is a lone "-".
        if (onlyArguments || !word.startsWith(u'-') || word == u"-"_s) {
            request.arguments.append(word);
            continue;
        }
        if (word == u"--"_s) {
            onlyArguments = true;
            continue;
        }
        const QString body = word.startsWith(u"--"_s) ? word.mid(2) : word.mid(1);
        const qsizetype equals = body.indexOf(u'=');
        const QString name = equals < 0 ? body : body.left(equals);
        const OptionSpec *spec = findOption(command, name);
        // "--offline" is for every command; those that would go to the network take it.
        if (!spec && name == u"offline"_s)
            continue;
        if (!spec)
            return fail(ErrorCode::Invalid, u"unknown option \""_s % name % u'"');
        // A value after "=" wins over the flag test, so "--flag=false" stores "false". A bare flag
        // leaves the next word alone, while an option that takes a value consumes it even when it
        // starts with a dash.
        QString value;
        if (equals >= 0)
            value = body.mid(equals + 1);
        else if (spec->isFlag)
            value = u"true"_s;
        else if (i + 1 < words.size())
            value = words[++i];
        else
            return fail(ErrorCode::Invalid, u"missing argument for option \""_s % name % u'"');
        request.options.insert(spec->name, value);
    }
    if (auto ok = validateRequest(command, request); !ok)
        return fail(ok.error());
    return parsed;
}

void writeAll(FILE *stream, const QByteArray &data)
{
    // Flushing after each write keeps stdout and stderr in order when both go to one terminal.
    std::fwrite(data.constData(), 1, size_t(data.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The ignored option is taken out before parsing, since it may stand ahead of the command and
    // would break the lookup of the leading words.
    QStringList words = app.arguments().mid(1);
    // A global option the node accepts and ignores.
    words.removeIf([](const QString &w) { return w == u"--enc=json"_s; });

    auto parsed = parseCommandLine(words);
    if (!parsed) {
        writeAll(stderr, "Error: " + parsed.error().message.toUtf8() + '\n');
        return 1;
    }
    CommandRequest &request = parsed->request;
    request.fromCommandLine = true;
    request.repoPath = Repo::pathFromEnvironment();
    if (parsed->command->needsRepo) {
        auto repo = Repo::open(request.repoPath);
        if (!repo) {
            writeAll(stderr, "Error: " + repo.error().message.toUtf8() + '\n');
            return 1;
        }
        request.repo = *repo;
    }
    const Command &command = *parsed->command;
    // Prints what the command left in the request, then the error if there is one, and returns the
    // exit code. It holds the request by reference, so it sees lines added after this point.
    const auto report = [&request](const Vorlet::Result<> &outcome) {
        for (const QString &line : std::as_const(request.reports))
            writeAll(stdout, line.toUtf8() + '\n');
        for (const QString &line : std::as_const(request.warnings))
            writeAll(stderr, "Warning: " + line.toUtf8() + '\n');
        if (!outcome) {
            writeAll(stderr, "Error: " + outcome.error().message.toUtf8() + '\n');
            return 1;
        }
        return 0;
    };
    // With a daemon holding the repository, it runs the command: it has the network, and
    // what it does is announced there at once. Without one the command runs here.
    // What an open command writes goes to standard output as it comes, line by line in its
    // text form when it has one.
    QByteArray partial;
    const ByteSink toOutput = [&command, &partial](const char *data, qsizetype size) {
        if (!command.lineText)
            return std::fwrite(data, 1, size_t(size), stdout) == size_t(size);
        partial.append(data, size);
        // A chunk may hold several lines or part of one: lineText gets each whole line without its
        // newline and the tail waits in partial for the next chunk, so the size limit below counts
        // the unfinished tail alone.
        for (qsizetype end = partial.indexOf('\n'); end >= 0; end = partial.indexOf('\n')) {
            const QByteArray text = command.lineText(partial.left(end));
            partial.remove(0, end + 1);
            if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size()))
                return false;
            std::fflush(stdout);
        }
        return partial.size() <= 1024 * 1024; // a line that does not end is not buffered for ever
    };
    if (command.forwardedToDaemon() && command.open) {
        // An empty optional means no daemon took the command, and control falls through to the
        // local run. A daemon's failure is a filled optional and ends here, so the command does
        // not run twice.
        const auto streamed = forwardToDaemon(request, command.path, toOutput);
        if (streamed) {
            std::fflush(stdout);
            return report(*streamed);
        }
    } else if (command.forwardedToDaemon()) {
        if (auto answered = forwardToDaemon(request, command.path)) {
            if (!*answered)
                return report(fail(answered->error()));
            writeAll(stdout, command.text ? command.text(**answered, request) : jsonText(**answered));
            return 0;
        }
    }
    if (parsed->command->open) {
        auto writer = parsed->command->open(request);
        auto written = writer ? (*writer)(toOutput) : Vorlet::Result<>(tl::unexpected(writer.error()));
        std::fflush(stdout);
        if (!written) {
            writeAll(stderr, "Error: " + written.error().message.toUtf8() + '\n');
            return 1;
        }
        return 0;
    }
    auto result = command.run(request);
    if (!result)
        return report(fail(result.error()));
    if (const int failed = report({}))
        return failed;
    writeAll(stdout, command.text ? command.text(*result, request) : jsonText(*result));
    return 0;
}
