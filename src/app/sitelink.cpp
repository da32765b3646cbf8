#include "sitelink.h"

#include "tr.h"

#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

namespace SiteLink {

static const QString scheme = u"vorlet:"_s;

bool isSiteLink(const QString &text)
{
    return text.startsWith(scheme, Qt::CaseInsensitive);
}

// No site is named by a space, a control character or one of the characters an address never
// holds as such; refusing them also keeps the name plain text wherever it is shown.
static bool isNameCharacter(QChar c)
{
    static const QString refused = u"<>\"`{}|\\^"_s;
    return c.isPrint() && !c.isSpace() && !refused.contains(c);
}

Result<QString> siteName(const QString &link)
{
    const auto bad = [](const QString &why) {
        return fail(ErrorCode::Invalid, Tr::tr("This link does not name a site: %1").arg(why));
    };
    if (link.size() > maximumLength)
        return bad(Tr::tr("it is longer than %1 characters.").arg(maximumLength));
    if (!isSiteLink(link))
        return bad(Tr::tr("a site's link begins with \"vorlet://\"."));
    QString name = link.mid(scheme.size()).trimmed();
    if (name.startsWith(u"//"_s))
        name = name.mid(2);
    // Every slash at the end: the link made again from the name gives the same name back.
    while (name.endsWith(u'/'))
        name.chop(1);
    // The template browser's own link names no site.
    if (name.isEmpty() || name == u"Template"_s)
        return bad(Tr::tr("it has no site's name after \"vorlet://\"."));
    if (!std::all_of(name.cbegin(), name.cend(), isNameCharacter))
        return bad(Tr::tr("a site's name has no spaces, quotes or angle brackets."));
    return name;
}

QStringList handedOver(const QStringList &arguments)
{
    QStringList opened;
    for (const QString &argument : arguments) {
        // No path or link holds a NUL: such an argument would be cut short where it is used.
        if (argument.contains(QChar(0))) {
            qWarning("A handed-over argument holding a NUL character was refused");
            continue;
        }
        if (isSiteLink(argument)) {
            opened.append(argument);
            continue;
        }
        const QUrl url(argument);
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        if (!path.isEmpty())
            opened.append(QFileInfo(path).absoluteFilePath());
    }
    return opened;
}

} // namespace SiteLink

} // namespace Vorlet::App
