#include "keystore.h"

#include <formats/multibase.h>
#include <formats/regularfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

KeyStore::KeyStore(QString folder) : m_folder(std::move(folder)) {}

Vorlet::Result<> KeyStore::validateName(const QString &name)
{
    if (name.isEmpty())
        return fail(ErrorCode::Invalid, u"key names must be at least one character"_s);
    if (name.contains(u'/'))
        return fail(ErrorCode::Invalid, u"key names may not contain slashes"_s);
    if (name.startsWith(u'.'))
        return fail(ErrorCode::Invalid, u"key names may not begin with a period"_s);
    return {};
}

QString KeyStore::fileFor(const QString &name) const
{
    return m_folder % u"/key_"_s % QString::fromLatin1(base32Encode(name.toUtf8()));
}

QList<QString> KeyStore::names() const
{
    QList<QByteArray> names;
    const auto entries = QDir(m_folder).entryList({u"key_*"_s}, QDir::Files | QDir::System);
    for (const QString &entry : entries) {
        const auto decoded = base32Decode(entry.mid(4).toLatin1());
        if (decoded && validateName(QString::fromUtf8(*decoded)))
            names.append(*decoded);
    }
    std::sort(names.begin(), names.end());
    QList<QString> out;
    for (const QByteArray &name : names)
        out.append(QString::fromUtf8(name));
    return out;
}

bool KeyStore::has(const QString &name) const
{
    return QFileInfo::exists(fileFor(name));
}

Vorlet::Result<IdentityKey> KeyStore::get(const QString &name) const
{
    const auto bytes = readRegularFile(fileFor(name), 64 << 10);
    if (!bytes && bytes.error().code == ErrorCode::NotFound)
        return fail(ErrorCode::NotFound, u"no key named "_s % name % u" was found"_s);
    if (!bytes)
        return fail(ErrorCode::Io, u"cannot read the key '"_s % name % u"': "_s % bytes.error().message);
    auto key = IdentityKey::fromPrivateProtobuf(*bytes);
    if (!key)
        return fail(ErrorCode::Parse, u"the key file of '"_s % name % u"' is damaged: "_s % key.error().message);
    return key;
}

Vorlet::Result<> KeyStore::put(const QString &name, const IdentityKey &key)
{
    if (!QDir().mkpath(m_folder))
        return fail(ErrorCode::Io, u"cannot create the keystore"_s);
    if (isSymlink(m_folder, "the keystore"))
        return fail(ErrorCode::Invalid, u"cannot write the key file: the keystore is a symlink"_s);
    const QByteArray target = QFile::encodeName(fileFor(name));
    static std::atomic<unsigned> counter{0};
    const QByteArray temp = target + ".tmp-" + QByteArray::number(getpid()) + '-' + QByteArray::number(counter++);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0400);
    if (fd < 0)
        return fail(ErrorCode::Io, u"cannot write the key file"_s);
    const QByteArray data = key.privateProtobuf();
    const bool written = ::write(fd, data.constData(), size_t(data.size())) == data.size()
                         && ::fsync(fd) == 0;
    ::close(fd);
    // link() refuses an existing target, so a key is never overwritten, and the complete file
    // appears in one step.
    const bool linked = written && ::link(temp.constData(), target.constData()) == 0;
    const int linkError = errno;
    ::unlink(temp.constData());
    if (!linked && linkError == EEXIST)
        return fail(ErrorCode::Invalid, u"key with name '"_s % name % u"' already exists"_s);
    if (!linked)
        return fail(ErrorCode::Io, u"cannot write the key file"_s);
    return {};
}

Vorlet::Result<> KeyStore::remove(const QString &name)
{
    if (!QFile::remove(fileFor(name)))
        return fail(ErrorCode::NotFound, u"no key named "_s % name % u" was found"_s);
    return {};
}

} // namespace IpfsNode
