/*
 * Turns the stored gateway settings into host names and base URLs for ENS, IPNS and ".bit" names.
 * Settings are read from CurrentSettings at each call and nothing read from them is kept here;
 * just the edition is decided once and remembered. The host functions put a name in front of
 * domain() or bitDomain(), which fall back to a built-in domain when the setting is blank. The
 * edition picks the default gateway, and preferredGateway() returns that default when no known raw
 * value is stored.
 */
#include "ipfsgateway.h"

#include "currentsettings.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace Vorlet::Model::IPFSGateways {

// The value is trimmed before the test, so a setting of nothing but spaces counts as unset and
// gives the fallback.
static QString stringSetting(const char *key, const QString &fallback)
{
    const QString value = CurrentSettings::value(QString::fromLatin1(key)).toString().trimmed();
    return value.isEmpty() ? fallback : value;
}

QList<IPFSGateway> allCases()
{
    return {IPFSGateway::Limo, IPFSGateway::Sucks, IPFSGateway::Tindrel, IPFSGateway::Dweblink};
}

QString rawValue(IPFSGateway gateway)
{
    switch (gateway) {
    case IPFSGateway::Limo:
        return u"limo"_s;
    case IPFSGateway::Sucks:
        return u"sucks"_s;
    case IPFSGateway::Tindrel:
        return u"tindrel"_s;
    case IPFSGateway::Dweblink:
        return u"dweblink"_s;
    }
    return {};
}

// Searches allCases() through rawValue(), so both directions share one table of names. A new
// enumerator has to be added to allCases() as well, or its stored value is not recognised here.
std::optional<IPFSGateway> fromRawValue(const QString &raw)
{
    for (const IPFSGateway gateway : allCases()) {
        if (rawValue(gateway) == raw)
            return gateway;
    }
    return std::nullopt;
}

// Apart from Tindrel, the shown name is the configured domain, so it changes along with the domain
// setting.
QString displayName(IPFSGateway gateway)
{
    if (gateway == IPFSGateway::Tindrel)
        return u"Tindrel"_s;
    return domain(gateway);
}

bool isTindrelEdition()
{
    // The result of the first call is kept for the whole process, so that call must come after the
    // QCoreApplication exists; before that the answer is false and stays so.
    static const bool edition = [] {
        if (!QCoreApplication::instance())
            return false;
        // The name the program was started under decides: the installed "Tindrel" is a link to the
        // one program, and the kernel's own path of a running program resolves links.
        const QStringList arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty() && QFileInfo(arguments.constFirst()).fileName() == u"Tindrel"_s)
            return true;
        const QString path = QCoreApplication::applicationFilePath();
        return !path.isEmpty() && QFileInfo(path).fileName() == u"Tindrel"_s;
    }();
    return edition;
}

QString editionName()
{
    return isTindrelEdition() ? u"Tindrel"_s : u"Vorlet"_s;
}

IPFSGateway defaultGateway()
{
    return isTindrelEdition() ? IPFSGateway::Sucks : IPFSGateway::Limo;
}

IPFSGateway preferredGateway()
{
    const QVariant stored = CurrentSettings::value(QString::fromLatin1(preferredGatewayKey));
    if (!stored.isValid())
        return defaultGateway();
    return fromRawValue(stored.toString()).value_or(defaultGateway());
}

QString domain(IPFSGateway gateway)
{
    switch (gateway) {
    case IPFSGateway::Limo:
        return stringSetting(limoDomainKey, u"eth.limo"_s);
    case IPFSGateway::Sucks:
        return stringSetting(sucksDomainKey, u"eth.sucks"_s);
    case IPFSGateway::Tindrel:
        return stringSetting(tindrelDomainKey, u"tindrel.site"_s);
    case IPFSGateway::Dweblink:
        return stringSetting(dweblinkDomainKey, u"dweb.link"_s);
    }
    return {};
}

QString bitDomain()
{
    return stringSetting(bitDomainKey, u"bit.site"_s);
}

QString ensHost(const QString &ensName, IPFSGateway gateway)
{
    // "alice.eth" gives "alice", which on Limo's built-in domain becomes "alice.eth.limo"; a name
    // without the ending is used whole.
    const QString bare = ensName.endsWith(u".eth"_s) ? ensName.chopped(4) : ensName;
    switch (gateway) {
    case IPFSGateway::Limo:
    case IPFSGateway::Sucks:
    case IPFSGateway::Tindrel:
        return bare + u'.' + domain(gateway);
    case IPFSGateway::Dweblink:
        // The ending stays here, and without dots the name is a single DNS label: "alice.eth"
        // becomes "alice-eth.ipns.dweb.link". The copy is needed because replace() changes the
        // string in place.
        return QString(ensName).replace(u'.', u'-') + u".ipns."_s + domain(gateway);
    }
    return {};
}

QString ipnsHost(const QString &ipnsName, IPFSGateway gateway)
{
    switch (gateway) {
    case IPFSGateway::Limo:
        return ipnsName + u".ipfs2."_s + domain(gateway);
    case IPFSGateway::Sucks:
    case IPFSGateway::Tindrel:
        return ipnsName + u'.' + domain(gateway);
    case IPFSGateway::Dweblink:
        return ipnsName + u".ipns."_s + domain(gateway);
    }
    return {};
}

QString bitHost(const QString &bitName)
{
    const QString bare = bitName.endsWith(u".bit"_s) ? bitName.chopped(4) : bitName;
    return bare + u'.' + bitDomain();
}

QStringList publicGateways()
{
    const QStringList stored = CurrentSettings::value(QString::fromLatin1(publicGatewaysKey)).toStringList();
    // A stored list counts only with exactly four entries; a missing, shorter or longer one is
    // replaced as a whole, not filled up.
    if (stored.size() == 4)
        return stored;
    return {u"https://ipfs.io"_s, u"https://"_s + domain(IPFSGateway::Dweblink),
            u"https://cloudflare-ipfs.com"_s, u"https://gateway.pinata.cloud"_s};
}

QString selectedPublicGateway()
{
    const QStringList gateways = publicGateways();
    bool isNumber = false;
    const int index = CurrentSettings::value(QString::fromLatin1(publicGatewayIndexKey), 0).toInt(&isNumber);
    // The list has four entries in either case, so first() is valid and an index of 0 to 3 is in
    // range. A stored text that is not a number also selects the first.
    if (!isNumber || index < 0 || index >= gateways.size())
        return gateways.first();
    return gateways.at(index);
}

QString prewarmGatewayAddress()
{
    return stringSetting(prewarmGatewayKey, QString());
}

} // namespace Vorlet::Model::IPFSGateways
