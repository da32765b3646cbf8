#pragma once

#include "blockstore.h"
#include <keys/identitykey.h>

#include <platform/result.h>

#include <QFileDevice>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace IpfsNode {

// The node's repository folder: config, blocks, keystore, pins and name records. Every file is
// replaced atomically; changes that read and rewrite a file run under the repository's file lock,
// so command-line calls and a running daemon can share it.
class Repo
{
public:
    static QString pathFromEnvironment();
    static bool isInitialized(const QString &path);
    static Vorlet::Result<Repo> open(const QString &path);
    static Vorlet::Result<Repo> init(const QString &path, const IdentityKey &identity);

    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + u'/' + name; }
    BlockStore &blocks() { return m_blocks; }
    const BlockStore &blocks() const { return m_blocks; }

    Vorlet::Result<QJsonObject> config() const;
    Vorlet::Result<> writeConfig(const QJsonObject &config) const;
    Vorlet::Result<IdentityKey> identity() const;

    // Runs `change` holding the repository's exclusive lock for metadata updates.
    Vorlet::Result<> locked(const std::function<Vorlet::Result<>()> &change) const;

private:
    explicit Repo(QString path);

    QString m_path;
    BlockStore m_blocks;
};

// What a write does with a symlink in place of its file.
enum class Symlink {
    Refused, // the node's own files: the link is left as it is, logged, and the write fails
    Followed, // a file the user names (an export): the link is theirs
};

// Writes `data` to `path` through a temporary file renamed into place.
Vorlet::Result<> writeAtomically(const QString &path, const QByteArray &data,
                                 QFileDevice::Permissions permissions = {}, Symlink symlink = Symlink::Refused);

} // namespace IpfsNode
