#include "filesystemloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <optional>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifdef Q_OS_LINUX
// Reads the template at `path` through one descriptor: opened with O_PATH (which reads nothing
// and never waits, whatever the file is), checked to be a regular file whose real location, as
// the kernel gives it for that descriptor, lies inside `root`, and then read through it, so
// nothing can change between the check and the read. A few system calls, where resolving the
// real path walks every folder on the way. Nothing when this is not the plain case (missing,
// not a regular file, no /proc): the caller then looks closer and says why.
static std::optional<TemplateResult<QString>> readChecked(const QString &path, const QString &name,
                                                          const QString &root)
{
    const int handle = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (handle < 0)
        return std::nullopt;
    const auto closeHandle = qScopeGuard([handle] { ::close(handle); });
    struct stat status;
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(handle);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(self.constData(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return std::nullopt;
    if (!QFile::decodeName(QByteArray(target, length)).startsWith(root + u'/'))
        return tl::unexpected(notFound(name, u"leads outside the template folder"_s));
    if (status.st_size > maxTemplateSize)
        return tl::unexpected(notFound(name, u"is too big"_s));
    const int file = ::open(self.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file < 0)
        return std::nullopt;
    const auto closeFile = qScopeGuard([file] { ::close(file); });
    QByteArray content;
    qsizetype size = 0;
    for (;;) {
        // Room for the size stat gave and a little more, so that the end is seen at once.
        if (content.size() - size < 4096)
            content.resize(std::max<qsizetype>(content.size() * 2, qsizetype(status.st_size) + 4096));
        const ssize_t got = ::read(file, content.data() + size, size_t(content.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        size += got;
        if (size > maxTemplateSize)
            return tl::unexpected(notFound(name, u"is too big"_s));
    }
    content.truncate(size);
    return QString::fromUtf8(content);
}
#endif

TemplateResult<QString> FileSystemLoader::source(const QString &name) const
{
    if (!isSafeName(name))
        return tl::unexpected(notFound(name, u"is not a name inside the template folder"_s));
    if (m_canonicalRoot.isEmpty())
        return tl::unexpected(notFound(name, u"not found: the template folder does not exist"_s));
#ifdef Q_OS_LINUX
    if (std::optional<TemplateResult<QString>> read =
            readChecked(m_canonicalRoot + u'/' + name, name, m_canonicalRoot))
        return std::move(*read);
#endif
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
