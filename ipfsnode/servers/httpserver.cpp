#include "httpserver.h"

namespace IpfsNode {

namespace {

Vorlet::Http::ServerLimits nodeLimits()
{
    Vorlet::Http::ServerLimits limits;
    limits.workers = HttpServer::Workers;
    limits.headDeadline = HttpServer::RequestReadLimit;
    limits.requestDeadline = HttpServer::RequestReadLimit;
    return limits;
}

} // namespace

HttpServer::HttpServer() : Vorlet::Http::Server(nodeLimits()) {}

void HttpServer::prepare(httplib::Request &request)
{
    // The handler answers a Range header against the real length of its content.
    request.ranges.clear();
}

} // namespace IpfsNode
