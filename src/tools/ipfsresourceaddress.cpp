#include "ipfsresourceaddress.h"

#include "tr.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet::Tools {

using Kind = IPFSResourceAddress::Kind;

static bool matches(const QString &text, const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

// The kind of one identifier: a CID (v0 in base58, v1 in base32, base36 or base58), an IPNS
// key (a libp2p key CID or a peer id) or a domain name.
static Kind identifierKind(const QString &id)
{
    if (matches(id, "^k51[0-9a-z]{40,}$") || matches(id, "^bafz[a-z2-7]{40,}$")
        || matches(id, "^12D3KooW[1-9A-HJ-NP-Za-km-z]{44}$"))
        return Kind::IPNSKey;
    if (matches(id, "^Qm[1-9A-HJ-NP-Za-km-z]{44}$"))
        return Kind::CIDv0;
    if (matches(id, "^b[a-z2-7]{50,}$") || matches(id, "^k[0-9a-z]{40,}$") || matches(id, "^z[1-9A-HJ-NP-Za-km-z]{40,}$"))
        return Kind::CIDv1;
    if (matches(id, "^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)+[A-Za-z][A-Za-z0-9-]*[A-Za-z0-9]$"))
        return id.endsWith(u".eth"_s, Qt::CaseInsensitive) ? Kind::ENS : Kind::DNSLink;
    return Kind::Invalid;
}

static IPFSResourceAddress invalid(QString problem)
{
    IPFSResourceAddress address;
    address.problem = std::move(problem);
    return address;
}

// Whether the path after the identifier has a "." or ".." segment, written plainly, with "%2e"
// or after a backslash: the browser resolves those, and the address would then leave the content
// for another part of the gateway's host, such as the node's API.
static bool hasDotSegment(const QString &rest)
{
    const qsizetype end = rest.indexOf(QRegularExpression(u"[?#]"_s));
    QString path = end < 0 ? rest : rest.left(end);
    path.replace(u"%2e"_s, u"."_s, Qt::CaseInsensitive).replace(u'\\', u'/');
    const QStringList segments = path.split(u'/');
    return std::any_of(segments.cbegin(), segments.cend(),
                       [](const QString &segment) { return segment == u"."_s || segment == u".."_s; });
}

// "<identifier>[/rest]" under a namespace that is known ("ipfs", "ipns") or to be guessed (empty).
static IPFSResourceAddress fromPath(const QString &namespaceName, const QString &path)
{
    const qsizetype cut = path.indexOf(QRegularExpression(u"[/?#]"_s));
    const QString id = cut < 0 ? path : path.left(cut);
    const QString rest = cut < 0 ? QString() : path.mid(cut);
    if (id.isEmpty())
        return invalid(Tr::tr("The address names no CID or IPNS name."));
    IPFSResourceAddress address;
    address.kind = identifierKind(id);
    address.identifier = id;
    address.rest = rest.startsWith(u'/') || rest.isEmpty() ? rest : u'/' + rest;
    if (address.kind == Kind::Invalid)
        return invalid(Tr::tr("“%1” is neither a CID, an IPNS name nor a domain name.").arg(id));
    if (hasDotSegment(address.rest))
        return invalid(Tr::tr("The path after “%1” may not hold “.” or “..”.").arg(id));
    const bool isContent = address.kind == Kind::CIDv0 || address.kind == Kind::CIDv1;
    if (namespaceName.isEmpty()) {
        address.namespaceName = isContent ? u"ipfs"_s : u"ipns"_s;
    } else if (namespaceName == u"ipfs"_s && !isContent) {
        return invalid(Tr::tr("“%1” is no CID: only a CID can follow /ipfs/.").arg(id));
    } else {
        address.namespaceName = namespaceName; // a CID under /ipns/ is a key in its CID form
    }
    return address;
}

IPFSResourceAddress IPFSResourceAddress::parse(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return invalid(Tr::tr("Type a CID, an IPNS name or an ENS name."));
    if (text.contains(QRegularExpression(u"\\s"_s)))
        return invalid(Tr::tr("An IPFS address has no spaces."));

    for (const QString &scheme : {u"ipfs"_s, u"ipns"_s}) {
        if (text.startsWith(scheme + u"://"_s, Qt::CaseInsensitive))
            return fromPath(scheme, text.mid(scheme.size() + 3));
        if (text.startsWith(u'/' + scheme + u'/', Qt::CaseInsensitive))
            return fromPath(scheme, text.mid(scheme.size() + 2));
    }
    if (text.startsWith(u"http://"_s, Qt::CaseInsensitive) || text.startsWith(u"https://"_s, Qt::CaseInsensitive)) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return invalid(Tr::tr("The web address cannot be read."));
        const QString tail = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
        // A path gateway: https://gateway/ipfs/<cid>/…
        for (const QString &name : {u"ipfs"_s, u"ipns"_s}) {
            if (tail.startsWith(u'/' + name + u'/'))
                return fromPath(name, tail.mid(name.size() + 2));
        }
        // A subdomain gateway: https://<cid>.ipfs.gateway/…
        const QStringList labels = url.host().split(u'.');
        for (qsizetype i = 1; i + 1 < labels.size(); ++i) {
            if (labels.at(i) == u"ipfs"_s || labels.at(i) == u"ipns"_s) {
                // On a subdomain gateway a domain's dots are written as dashes.
                QString id = labels.mid(0, i).join(u'.');
                if (labels.at(i) == u"ipns"_s && identifierKind(id) == Kind::Invalid)
                    id.replace(u"--"_s, u"\x01"_s).replace(u'-', u'.').replace(u'\x01', u'-');
                return fromPath(labels.at(i), id + (tail.isEmpty() ? QString() : tail));
            }
        }
        return invalid(Tr::tr("This web address is not on an IPFS gateway."));
    }
    if (text.contains(u"://"_s))
        return invalid(Tr::tr("Only ipfs://, ipns:// and gateway addresses can be opened."));
    return fromPath(QString(), text.startsWith(u'/') ? text.mid(1) : text);
}

QString IPFSResourceAddress::contentPath() const
{
    return u'/' + namespaceName + u'/' + identifier + rest;
}

} // namespace Vorlet::Tools
