#include "gateway.h"

#include "byterange.h"
#include "carstream.h"
#include <naming/contentpath.h>
#include "contenttype.h"
#include "exchange/nodenetwork.h"
#include "filebody.h"
#include "gatewaywait.h"
#include "httpserver.h"
#include <keys/ed25519key.h>
#include <naming/namesystem.h>
#include <repo/blocksinuse.h>
#include <repo/gclock.h>
#include "printable.h"
#include "replycache.h"
#include "resolvedpaths.h"
#include "responseformat.h"
#include <unixfs/unixfsreader.h>

#include <http/connectionstream.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace IpfsNode {

namespace {

// Now as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), made once a second.
std::string httpDateNow()
{
    static constexpr const char *Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char *Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    thread_local std::time_t madeFor = -1;
    thread_local std::string made;
    const std::time_t now = std::time(nullptr);
    if (now != madeFor) {
        std::tm parts {};
        ::gmtime_r(&now, &parts);
        char text[40];
        std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", Days[parts.tm_wday], parts.tm_mday,
                      Months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
        made = text;
        madeFor = now;
    }
    return made;
}

// How long a request may wait for content or a name this node lacks.
constexpr auto FetchTimeout = NodeNetwork::ReadTimeout;
constexpr auto NameTimeout = NodeNetwork::NameTimeout;

// A plain-text reply of one line; `line` may echo the request, so control bytes are escaped.
void plain(httplib::Response &res, int status, const QByteArray &line)
{
    res.status = status;
    res.set_content(QByteArray(printable(line.chopped(line.endsWith('\n') ? 1 : 0)) + '\n').toStdString(),
                    "text/plain; charset=utf-8");
}

QByteArray htmlEscape(const QByteArray &text)
{
    return QString::fromUtf8(printable(text)).toHtmlEscaped().toUtf8();
}

QByteArray percentEncode(const QByteArray &segment)
{
    return QUrl::toPercentEncoding(QString::fromUtf8(segment));
}

// The reply format the request asks for, from "?format=" and its Accept headers.
ResponseFormat requestedFormat(const httplib::Request &req)
{
    QList<QByteArray> accept;
    for (size_t i = 0; i < req.get_header_value_count("Accept"); ++i)
        accept.append(QByteArray::fromStdString(req.get_header_value("Accept", i)));
    return ResponseFormat::choose(QByteArray::fromStdString(req.get_param_value("format")), accept);
}

// The part of `size` bytes the request's Range header asks for, with the 206 status and its
// Content-Range set; nothing when no part can be served, after answering 416 itself.
std::optional<ByteRange> requestedRange(const httplib::Request &req, httplib::Response &res, std::uint64_t size)
{
    const ByteRange range = req.has_header("Range")
                                ? ByteRange::parse(QByteArray::fromStdString(req.get_header_value("Range")), size)
                                : ByteRange();
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        plain(res, 416, "invalid range: failed to overlap");
        return std::nullopt;
    }
    if (range.kind == ByteRange::Kind::Part) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(range.first) + '-' + std::to_string(range.last)
                                            + '/' + std::to_string(size));
    }
    return range;
}

// Entries a folder's page shows at most: a folder of a few blocks may claim far more.
constexpr qsizetype MaxListingEntries = 10000;

QByteArray listing(const QByteArray &requestPath, const Cid &cid, const QList<DagPbLink> &links, bool truncated)
{
    QByteArray html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(requestPath)
                      + "</title></head><body>\n<h1>Index of " + htmlEscape(requestPath) + "</h1>\n<p>"
                      + cid.toText() + "</p>\n<ul>\n";
    for (const DagPbLink &link : links)
        html += "<li><a href=\"./" + percentEncode(link.name) + "\">" + htmlEscape(link.name) + "</a> "
                + QByteArray::number(qulonglong(link.tsize)) + " B</li>\n";
    html += "</ul>\n";
    if (truncated)
        html += "<p>The folder has more entries than the " + QByteArray::number(MaxListingEntries)
                + " listed here.</p>\n";
    return html + "</body></html>\n";
}

} // namespace

Gateway::Gateway(Repo repo, const QJsonObject &config)
    : m_repo(std::move(repo)), m_server(std::make_unique<HttpServer>())
{
    QHash<QByteArray, QByteArray> headers = {
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "GET"},
        {"Access-Control-Allow-Headers", "Content-Type, Range, User-Agent, X-Requested-With"},
        {"Access-Control-Expose-Headers",
         "Content-Length, Content-Range, X-Chunked-Output, X-Ipfs-Path, X-Ipfs-Roots, X-Stream-Output"},
    };
    const QJsonObject configured = config[u"Gateway"_s][u"HTTPHeaders"_s].toObject();
    for (auto it = configured.begin(); it != configured.end(); ++it) {
        QStringList values;
        if (it.value().isString())
            values.append(it.value().toString());
        for (const QJsonValue &v : it.value().toArray())
            values.append(v.toString());
        if (!values.isEmpty())
            headers[it.key().toLatin1()] = values.join(u", "_s).toUtf8();
    }
    for (auto it = headers.begin(); it != headers.end(); ++it)
        m_headers.emplace_back(it.key().toStdString(), it.value().toStdString());
    setUp();
}

Gateway::~Gateway() = default;

int Gateway::bind(const QString &host, int port)
{
    return m_server->bind(host.toStdString(), port);
}

void Gateway::serve()
{
    m_server->listen_after_bind();
}

bool Gateway::running() const
{
    return m_server->is_running();
}

void Gateway::stop()
{
    m_server->stop();
    m_waits.stop();
}

void Gateway::setUp()
{
    // What the visitor's program and language are does not change a reply, nor where they came from.
    m_server->setHeadersRepliesIgnore({"User-Agent", "Accept-Language", "Referer"});
    const auto readOnly = [](const httplib::Request &req, httplib::Response &res) {
        res.set_header("Allow", "GET, HEAD, OPTIONS");
        plain(res, 405, "Method " + QByteArray::fromStdString(req.method) + " not allowed: read only access\n");
    };
    // Any other method is refused from its head alone: no body is read, so a POST that
    // announces no length (read up to the end of the connection) or trickles its body holds
    // no worker.
    // A GET or HEAD of content is answered here too, without the routes' patterns to match; a
    // path the pattern would not match as it stands (a line break in it) is left to the routes.
    const auto content = [this](const httplib::Request &req, httplib::Response &res, bool isIpns, QByteArray rest) {
        serveContent(req, res, isIpns, std::move(rest));
    };
    m_server->set_pre_routing_handler([readOnly, content](const httplib::Request &req, httplib::Response &res) {
        if (req.method == "GET" || req.method == "HEAD") {
            const std::string_view path = req.path;
            const bool ipfs = path.starts_with("/ipfs/"), ipns = path.starts_with("/ipns/");
            if ((ipfs || ipns) && path.find_first_of("\r\n") == std::string_view::npos) {
                content(req, res, ipns, QByteArray(path.data() + 6, qsizetype(path.size() - 6)));
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS")
            return httplib::Server::HandlerResponse::Unhandled;
        readOnly(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    m_server->Options(".*", [this](const httplib::Request &, httplib::Response &res) {
        for (const auto &[name, value] : m_headers)
            res.set_header(name, value);
        res.status = 200;
    });

    m_server->Get(R"(/(ipfs|ipns)/(.*))", [content](const httplib::Request &req, httplib::Response &res) {
        content(req, res, req.matches[1] == "ipns", QByteArray::fromStdString(req.matches[2]));
    });
}

void Gateway::serveContent(const httplib::Request &req, httplib::Response &res, bool isIpns, QByteArray rest)
{
    {
        auto cacheKey = isIpns ? std::nullopt : ReplyCache::keyOf(req);
        if (cacheKey)
            if (auto kept = m_replies.find(*cacheKey); kept && m_repo.blocks().unchanged(kept->file)) {
                repeatWhileUnchanged(kept->file);
                res.headers = std::move(kept->headers);
                res.status = 200;
                sendBody(res, std::move(kept->body), kept->type);
                return;
            }
        for (const auto &[name, value] : m_headers)
            res.set_header(name, value);
        const QByteArray requestPath = QByteArray::fromStdString(req.path);
        if (rest.startsWith("ipfs/") || rest.startsWith("ipns/")) {
            const QByteArray fixed = '/' + rest;
            res.status = 400;
            res.set_content(QByteArray("<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"10;url="
                             + htmlEscape(fixed) + "\"></head><body>invalid path: " + htmlEscape(requestPath)
                             + "</body></html>\n").toStdString(),
                            "text/html");
            return;
        }
        NodeNetwork *network = m_network;
        auto *stream = Vorlet::Http::ConnectionStream::current();
        // What the request waited for on the network before it is answered again now.
        auto wait = std::dynamic_pointer_cast<GatewayWait>(stream ? stream->resumed() : nullptr);
        if (wait && wait->failure) {
            plain(res, wait->failure->status, wait->failure->line);
            return;
        }
        // A wait on the network holds no worker where the request can be parked: it waits in
        // a place of its client's, and past them is refused at once.
        const bool parking = network && stream && stream->canPark();
        const auto park = [&](std::function<void(GatewayWait &)> job) {
            const std::string client = req.remote_addr;
            switch (m_waits.reserve(client)) {
            case NetworkWaits::Admission::ClientFull:
                res.set_header("Retry-After", "1");
                plain(res, 429, "too many requests of this client wait for the network; try again\n");
                return;
            case NetworkWaits::Admission::Full:
                res.set_header("Retry-After", "1");
                plain(res, 503, "too many requests wait for the network; try again\n");
                return;
            case NetworkWaits::Admission::Admitted:
                break;
            }
            if (!wait)
                wait = std::make_shared<GatewayWait>(m_waits, client);
            wait->setJob(std::move(job));
            stream->park(wait);
        };
        const QByteArray pathText = (isIpns ? "/ipns/" : "/ipfs/") + rest;
        Vorlet::Result<ContentPath> parsed = wait && wait->resolved ? Vorlet::Result<ContentPath>(*wait->resolved)
                                                                    : Vorlet::fail(Vorlet::ErrorCode::NotFound, QString());
        if (!wait || !wait->resolved) {
            // Names this node holds records of resolve here; the others on the network.
            bool needsNetwork = isIpns && parking && rest.left(rest.indexOf('/')).contains('.'); // DNSLink
            NameSystem::RemoteRecords remote;
            if (parking)
                remote = [&needsNetwork](const QByteArray &) -> Vorlet::Result<IpnsRecord> {
                    needsNetwork = true;
                    return Vorlet::fail(Vorlet::ErrorCode::NotFound, u"could not resolve name"_s);
                };
            else if (network)
                remote = network->recordSource(NameTimeout);
            if (!needsNetwork)
                parsed = resolveNamePath(m_repo, pathText, remote, true);
            if (needsNetwork) {
                park([repo = m_repo, network, pathText](GatewayWait &waited) {
                    auto found = resolveNamePath(repo, pathText, network->recordSource(NameTimeout), true);
                    if (found)
                        waited.resolved = *found;
                    else
                        waited.failure = GatewayWait::Failure{
                            400, "ipfs resolve -r " + pathText + ": " + found.error().message.toUtf8() + '\n'};
                });
                return;
            }
        }
        if (!parsed) {
            plain(res, 400, "ipfs resolve -r " + requestPath + ": " + parsed.error().message.toUtf8() + '\n');
            return;
        }
        if (isIpns) {
            // A page through a name is kept with the path the name stands for now, and goes with
            // the time of each request: byte for byte again only within the second.
            cacheKey = ReplyCache::keyOf(req);
            if (cacheKey) {
                *cacheKey += "\n/ipfs/" + parsed->root.toText().toStdString();
                for (const QByteArray &segment : std::as_const(parsed->segments))
                    *cacheKey += '/' + segment.toStdString();
                if (auto kept = m_replies.find(*cacheKey); kept && m_repo.blocks().unchanged(kept->file)) {
                    repeatWhileNamed(rest.left(rest.indexOf('/')), kept->file);
                    res.headers = std::move(kept->headers);
                    res.headers.erase("Last-Modified");
                    res.set_header("Last-Modified", httpDateNow());
                    res.status = 200;
                    sendBody(res, std::move(kept->body), kept->type);
                    return;
                }
            }
        }
        // No garbage collection runs while the request is looked into; what its reply sends
        // then stays while it is sent, as blocks in use, which a collection keeps.
        const auto inUse = GcLock::use(m_repo);
        if (!inUse) {
            plain(res, 500, inUse.error().message.toUtf8() + '\n');
            return;
        }
        // A path walked before, with no block removed since, leads where it led then; the blocks
        // on the way and at its end found unchanged since are read without a look at their files.
        const BlockStore::RemovalMark removals = m_repo.blocks().removalMark();
        const UnixFsReader reader(m_repo.blocks(), removals);
        // Once the whole DAG the path starts from has been fetched, nothing below it is missing.
        bool fetchedAll = wait && wait->fetchedAll;
        // The DAG below `target` (`whole`: the one the path starts from) fetched through the
        // network when the node is online; false after answering, or parking the request until
        // it is fetched.
        const auto fetchMissing = [&](const Cid &target, bool whole = false) {
            if (!network || fetchedAll || (wait && wait->fetched.contains(target.bytes())))
                return true;
            if (!parking) {
                if (auto fetched = network->fetchDag(target, FetchTimeout); !fetched) {
                    plain(res, 504, "ipfs resolve -r " + requestPath + ": " + fetched.error().message.toUtf8() + '\n');
                    return false;
                }
                return true;
            }
            park([repo = m_repo, network, target, whole, requestPath](GatewayWait &waited) {
                // No collection runs while the blocks come in.
                const auto fetchedInUse = GcLock::use(repo);
                const auto fetched = fetchedInUse ? network->fetchDag(target, FetchTimeout)
                                                  : Vorlet::Result<>(Vorlet::fail(fetchedInUse.error()));
                if (!fetched) {
                    waited.failure = GatewayWait::Failure{
                        504, "ipfs resolve -r " + requestPath + ": " + fetched.error().message.toUtf8() + '\n'};
                    return;
                }
                waited.fetched.insert(target.bytes());
                waited.fetchedAll = waited.fetchedAll || whole;
            });
            return false;
        };
        const QByteArray wayKey = ResolvedPaths::keyOf(parsed->root, parsed->segments);
        std::optional<ResolvedPaths::Way> way = m_ways.find(wayKey, removals);
        QList<Cid> roots;
        Vorlet::Result<Cid> cid = way ? Vorlet::Result<Cid>(way->target) : reader.walk(parsed->root, parsed->segments, &roots);
        if (!cid && network) {
            // Content this node lacks: the DAG the path starts from is fetched, then walked.
            if (!fetchMissing(parsed->root, true))
                return;
            fetchedAll = true;
            roots.clear();
            cid = reader.walk(parsed->root, parsed->segments, &roots);
        }
        if (!cid) {
            plain(res, 404, "ipfs resolve -r " + requestPath + ": " + cid.error().message.toUtf8() + '\n');
            return;
        }
        if (!way) {
            QByteArrayList rootTexts;
            for (const Cid &root : std::as_const(roots))
                rootTexts.append(root.toText());
            way = ResolvedPaths::Way{*cid, roots, rootTexts.join(',')};
            m_ways.insert(wayKey, *way, removals);
        }
        roots = way->visited;
        // A folder whose block is here is looked into as it is served; a file met on the way may
        // still lack blocks of its own, unless it is one raw block.
        auto entry = reader.stat(*cid);
        if (!entry || (entry->kind != UnixFsReader::Kind::Directory && cid->codec != Codec::Raw)) {
            if (!fetchMissing(*cid))
                return;
            if (!entry)
                entry = reader.stat(*cid);
        }
        res.set_header("X-Ipfs-Path", req.path);
        // The target is the last step of the way.
        const QByteArray cidText = !roots.isEmpty() && roots.last() == *cid
                                       ? way->visitedText.mid(way->visitedText.lastIndexOf(',') + 1)
                                       : cid->toText();
        res.set_header("X-Ipfs-Roots", way->visitedText.toStdString());
        if (isIpns)
            res.set_header("Last-Modified", httpDateNow());
        else
            res.set_header("Cache-Control", "public, max-age=29030400, immutable");
        const ResponseFormat format = requestedFormat(req);
        if (format.kind == ResponseFormat::Kind::Raw) {
            // The block itself, which a client checks against the identifier it asked for.
            auto block = m_repo.blocks().get(*cid);
            if (!block) {
                plain(res, 500, "failed to get block: " + block.error().message.toUtf8());
                return;
            }
            res.set_header("Content-Disposition", "attachment; filename=\"" + cidText.toStdString() + ".bin\"");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_header("Etag", "\"" + cidText.toStdString() + ".raw\"");
            res.set_header("Accept-Ranges", "bytes");
            res.status = 200;
            const auto range = requestedRange(req, res, std::uint64_t(block->size()));
            if (!range)
                return;
            const bool part = range->kind == ByteRange::Kind::Part;
            const std::uint64_t first = part ? range->first : 0;
            const std::uint64_t length = part ? range->length() : std::uint64_t(block->size());
            if (length > LargeBody && !takeSlot(res))
                return;
            // Sent from the block as read, without a copy.
            res.set_content_provider(size_t(length), "application/vnd.ipld.raw",
                                     [bytes = std::move(*block), first](size_t offset, size_t left, httplib::DataSink &sink) {
                                         return sink.write(bytes.constData() + first + offset, left);
                                     });
            return;
        }
        if (format.kind == ResponseFormat::Kind::Car) {
            // The blocks from the root down the path come first, so that a reader can check the
            // path from the root the header names; then every block of the DAG, streamed: it may
            // be as large as the whole site.
            QList<Cid> pathBlocks;
            if (auto walked = reader.walk(parsed->root, parsed->segments, nullptr, &pathBlocks); !walked) {
                plain(res, 500, "ipfs resolve -r " + requestPath + ": " + walked.error().message.toUtf8() + '\n');
                return;
            }
            res.set_header("Content-Disposition", "attachment; filename=\"" + cidText.toStdString() + ".car\"");
            res.set_header("X-Content-Type-Options", "nosniff");
            // Another path to the same target is another CAR: its way down is part of the tag.
            QByteArray etag = cidText;
            if (!pathBlocks.isEmpty())
                etag = parsed->root.toText() + '.'
                       + QCryptographicHash::hash(parsed->segments.join('/'), QCryptographicHash::Sha256).toHex().left(16)
                       + '.' + etag;
            res.set_header("Etag", "W/\"" + etag.toStdString() + ".car\"");
            res.status = 200;
            // A DAG whose blocks claim a large size takes a place before it starts; one that
            // grows large only as it is sent takes one then, or ends there.
            std::uint64_t claimed = entry ? entry->size : 0;
            if (entry && entry->kind == UnixFsReader::Kind::Directory)
                if (const auto loaded = reader.load(*cid))
                    for (const DagPbLink &link : loaded->node.links)
                        claimed += link.tsize;
            const bool placed = claimed > LargeBody;
            if (placed && !takeSlot(res))
                return;
            const auto car = std::make_shared<CarStream>(m_repo.blocks(), parsed->root, pathBlocks, *cid);
            const auto held = std::make_shared<const BlocksInUse::Hold>(m_repo, parsed->root);
            // A small CAR goes again byte for byte to requests of the same head while the blocks
            // it sent are unchanged.
            if (cacheKey && !isIpns && !placed)
                if (auto *stream = Vorlet::Http::ConnectionStream::current())
                    stream->repeatable([car] { return car->sentUnchanged(); });
            res.set_chunked_content_provider(
                "application/vnd.ipld.car; version=1",
                [this, car, held, placed = bool(placed), sent = std::uint64_t(0)](size_t, httplib::DataSink &sink) mutable {
                    auto piece = car->next();
                    if (!piece)
                        return false;
                    if (!*piece) {
                        sink.done();
                        return true;
                    }
                    sent += std::uint64_t((*piece)->size());
                    if (!placed && sent > LargeBody) {
                        if (!watchSending())
                            return false;
                        placed = true;
                    }
                    return sink.write((*piece)->constData(), size_t((*piece)->size()));
                });
            return;
        }
        if (format.kind == ResponseFormat::Kind::Unsupported) {
            plain(res, 400, format.error);
            return;
        }
        if (!entry) {
            plain(res, 500, entry.error().message.toUtf8() + '\n');
            return;
        }

        Cid fileCid = *cid;
        QByteArray fileName = parsed->segments.isEmpty() ? QByteArray() : parsed->segments.last();
        if (entry->kind == UnixFsReader::Kind::Directory) {
            if (!requestPath.endsWith('/')) {
                QByteArray location = QByteArray::fromStdString(req.path) + '/';
                location = QUrl::toPercentEncoding(QString::fromUtf8(location), "/");
                const auto query = req.target.find('?');
                if (query != std::string::npos)
                    location += QByteArray::fromStdString(req.target.substr(query));
                res.set_redirect(location.toStdString(), 301);
                return;
            }
            res.set_header("Etag", QByteArray('"' + cidText + '"').toStdString());
            const auto index = reader.child(*cid, "index.html");
            if (!index) {
                bool truncated = false;
                auto links = reader.list(*cid, MaxListingEntries, &truncated);
                if (!links) {
                    plain(res, 500, links.error().message.toUtf8() + '\n');
                    return;
                }
                res.set_header("Etag", QByteArray("\"DirIndex-vorlet_CID-" + cidText + '"').toStdString());
                res.status = 200;
                std::string page = listing(requestPath, *cid, *links, truncated).toStdString();
                if (page.size() > LargeBody && !takeSlot(res))
                    return;
                res.set_content(std::move(page), "text/html");
                return;
            }
            fileCid = *index;
            fileName = "index.html";
            if (!fetchMissing(fileCid))
                return;
            auto indexEntry = reader.stat(fileCid);
            if (!indexEntry || indexEntry->kind != UnixFsReader::Kind::File) {
                plain(res, 500, "index.html is not a file\n");
                return;
            }
            entry = indexEntry;
        } else {
            res.set_header("Etag", QByteArray('"' + cidText + '"').toStdString());
        }
        const std::string etag = res.get_header_value("Etag");
        if (req.has_header("If-None-Match") && req.get_header_value("If-None-Match") == etag) {
            res.status = 304;
            return;
        }
        QByteArray head;
        (void)reader.read(fileCid, 0, 512, [&head](const char *data, qsizetype size) {
            head.append(data, size);
            return true;
        });
        QByteArray type = contentTypeFor(fileName, head);
        if (type == "text/html; charset=utf-8")
            type = "text/html";
        res.set_header("Accept-Ranges", "bytes");
        const std::uint64_t size = entry->size;
        res.status = 200;
        const auto range = requestedRange(req, res, size);
        if (!range)
            return;
        if (size == 0) {
            res.set_content("", type.toStdString());
            return;
        }
        const bool part = range->kind == ByteRange::Kind::Part;
        const std::uint64_t start = part ? range->first : 0;
        const std::uint64_t length = part ? range->length() : size;
        if (length > InlineBody) {
            // Sent by the server as the client reads: a slow client holds no worker, and only a
            // small piece of the file.
            const auto held = std::make_shared<const BlocksInUse::Hold>(m_repo, fileCid);
            res.set_content_provider(
                size_t(length), type.toStdString(),
                [blocks = m_repo.blocks(), held, fileCid, start](size_t offset, size_t left, httplib::DataSink &) {
                    auto *stream = Vorlet::Http::ConnectionStream::current();
                    if (stream)
                        stream->defer(std::make_shared<FileBody>(blocks, held, fileCid, start + offset, left));
                    return false;
                });
            return;
        }
        if (cacheKey && !part && length <= ReplyCache::LargestBody && fileCid.codec == Codec::Raw) {
            // A small file of one block is read at once and kept whole with its reply, which
            // its block alone vouches for.
            auto body = std::make_shared<std::string>();
            body->reserve(size_t(length));
            const auto read = reader.read(fileCid, 0, length, [&body](const char *data, qsizetype n) {
                body->append(data, size_t(n));
                return true;
            });
            if (read && body->size() == length) {
                m_replies.add(*cacheKey, {fileCid, res.headers, type.toStdString(), body});
                if (isIpns)
                    repeatWhileNamed(rest.left(rest.indexOf('/')), fileCid);
                else
                    repeatWhileUnchanged(fileCid);
                sendBody(res, std::move(body), type.toStdString());
                return;
            }
        }
        // The library asks again for what is still missing until the announced length is sent:
        // a call that sends nothing (the file's blocks hold less than its size says) or that
        // cannot write (the client has gone) ends the reply.
        const auto held = std::make_shared<const BlocksInUse::Hold>(m_repo, fileCid);
        res.set_content_provider(size_t(length), type.toStdString(),
                                 [reader, held, fileCid, start](size_t offset, size_t left, httplib::DataSink &sink) {
                                     std::uint64_t sent = 0;
                                     const auto ok = reader.read(fileCid, start + offset, left,
                                                                 [&sink, &sent](const char *data, qsizetype n) {
                                                                     sent += std::uint64_t(n);
                                                                     return sink.write(data, size_t(n));
                                                                 });
                                     return ok && sent > 0;
                                 });
    }
}

void Gateway::sendBody(httplib::Response &res, std::shared_ptr<const std::string> body, const std::string &type)
{
    // As a provider, as every file is sent: the library then leaves the bytes as they are.
    const size_t length = body->size();
    res.set_content_provider(length, type, [body = std::move(body)](size_t offset, size_t left, httplib::DataSink &sink) {
        return sink.write(body->data() + offset, left);
    });
}

void Gateway::repeatWhileNamed(const QByteArray &name, const Cid &file) const
{
    auto *stream = Vorlet::Http::ConnectionStream::current();
    const auto peer = PeerId::parse(name);
    if (!stream || !peer)
        return;
    NameSystem names(m_repo);
    names.setRemoteCached(true);
    const auto value = names.resolvedLately(*peer);
    if (!value || !value->startsWith("/ipfs/"))
        return;
    stream->repeatable([repo = m_repo, file, peer = *peer, value = *value, second = std::time(nullptr)] {
        NameSystem names(repo);
        names.setRemoteCached(true);
        return std::time(nullptr) == second && repo.blocks().unchanged(file) && names.resolvedLately(peer) == value;
    });
}

void Gateway::repeatWhileUnchanged(const Cid &file) const
{
    if (auto *stream = Vorlet::Http::ConnectionStream::current())
        stream->repeatable([blocks = m_repo.blocks(), file] { return blocks.unchanged(file); });
}

bool Gateway::watchSending()
{
    auto slot = m_slots.take();
    auto *stream = Vorlet::Http::ConnectionStream::current();
    if (!slot || !stream)
        return false;
    // The place watches the reply's sending until the reply ends, and may cut it.
    stream->watch(std::move(slot));
    return true;
}

bool Gateway::takeSlot(httplib::Response &res)
{
    if (watchSending())
        return true;
    res.set_header("Retry-After", "1");
    plain(res, 503, "too many large downloads at once; try again\n");
    return false;
}

} // namespace IpfsNode
