#include "responseformat.h"

#include <optional>

namespace IpfsNode {

namespace {

// One media range of an Accept header, as far as the choice needs it.
struct Offer
{
    ResponseFormat format;
    double quality = 1;
    bool wildcard = false;
};

// "type/subtype;param=value;q=0.5", or nothing when it is not a media range or its q-value
// does not read.
std::optional<Offer> readRange(const QByteArray &range)
{
    const QList<QByteArray> parts = range.split(';');
    const QByteArray type = parts.first().trimmed().toLower();
    if (!type.contains('/'))
        return std::nullopt;
    Offer offer;
    offer.wildcard = type.endsWith("/*");
    QByteArray version;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        const QByteArray name = parameter.left(equals).trimmed().toLower();
        const QByteArray value = equals < 0 ? QByteArray() : parameter.mid(equals + 1).trimmed();
        if (name == "q") {
            bool ok = false;
            offer.quality = value.toDouble(&ok);
            if (!ok || offer.quality < 0 || offer.quality > 1)
                return std::nullopt;
        } else if (name == "version") {
            version = value;
        }
    }
    if (type == "application/vnd.ipld.raw") {
        offer.format.kind = ResponseFormat::Kind::Raw;
    } else if (type == "application/vnd.ipld.car") {
        // Blocks are sent depth first, each once, which whatever "order" and "dups" ask allow.
        if (!version.isEmpty() && version != "1") {
            offer.format.kind = ResponseFormat::Kind::Unsupported;
            offer.format.error = "invalid car version: only version=1 is supported";
        } else {
            offer.format.kind = ResponseFormat::Kind::Car;
        }
    } else if (type.startsWith("application/vnd.ipld.")) {
        offer.format.kind = ResponseFormat::Kind::Unsupported;
        offer.format.error = "failed respond with requested content type: unsupported format \"" + type + '"';
    }
    return offer;
}

} // namespace

ResponseFormat ResponseFormat::choose(const QByteArray &formatParameter, const QList<QByteArray> &acceptHeaders)
{
    if (formatParameter == "raw")
        return {Kind::Raw, {}};
    if (formatParameter == "car")
        return {Kind::Car, {}};
    std::optional<Offer> best;
    std::optional<ResponseFormat> unsupported;
    for (const QByteArray &header : acceptHeaders) {
        for (const QByteArray &range : header.split(',')) {
            const auto offer = readRange(range);
            if (!offer || offer->quality <= 0)
                continue;
            if (offer->format.kind == Kind::Unsupported) {
                if (!unsupported)
                    unsupported = offer->format;
                continue;
            }
            // The higher q-value wins; between equals, a named type over a wildcard, then the first.
            if (!best || offer->quality > best->quality
                || (offer->quality == best->quality && best->wildcard && !offer->wildcard))
                best = offer;
        }
    }
    if (best)
        return best->format;
    // Only formats the gateway cannot give were asked for: the reply says which.
    if (unsupported)
        return *unsupported;
    return {};
}

} // namespace IpfsNode
