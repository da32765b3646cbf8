#include "filesystemloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

// Templates bigger than this are refused rather than read into memory.
static constexpr qint64 maxTemplateSize = 16 << 20;

FileSystemLoader::FileSystemLoader(QString rootFolder)
    : m_root(std::move(rootFolder)), m_canonicalRoot(QFileInfo(m_root).canonicalFilePath())
{}

static TemplateError notFound(const QString &name, const QString &why)
{
    return TemplateError{TemplateError::Kind::TemplateNotFound, name, 0,
                         u"Template \"%1\" %2."_s.arg(name, why)};
}

// A relative path of plain parts: no root, drive or "..", nothing that needs cleaning up
// to reach outside the folder.
static bool isSafeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\') || name.contains(u'\0')
        || QDir::isAbsolutePath(name))
        return false;
    const QStringList parts = name.split(u'/');
    for (const QString &part : parts) {
        if (part == u".."_s || part.contains(u'\\'))
            return false;
    }
    return true;
}

TemplateResult<QString> FileSystemLoader::source(const QString &name) const
{
    if (!isSafeName(name))
        return tl::unexpected(notFound(name, u"is not a name inside the template folder"_s));
    if (m_canonicalRoot.isEmpty())
        return tl::unexpected(notFound(name, u"not found: the template folder does not exist"_s));
    const QFileInfo info(m_canonicalRoot + u'/' + name);
    const QString real = info.canonicalFilePath(); // empty when missing or a dangling link
    if (real.isEmpty() || !info.isFile())
        return tl::unexpected(notFound(name, u"not found"_s));
    if (!real.startsWith(m_canonicalRoot + u'/'))
        return tl::unexpected(notFound(name, u"leads outside the template folder"_s));
    QFile file(real);
    if (file.size() > maxTemplateSize)
        return tl::unexpected(notFound(name, u"is too big"_s));
    if (!file.open(QIODevice::ReadOnly))
        return tl::unexpected(notFound(name, u"cannot be read: "_s + file.errorString()));
    return QString::fromUtf8(file.readAll());
}

} // namespace Vorlet::Templating
