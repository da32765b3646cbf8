#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

namespace Vorlet::Publish {

using ApiArguments = QList<QPair<QString, QString>>;

// The node operations that making, deleting and publishing a site rely on; the node actor provides them, a test
// may stand in.
class PublishingNode
{
public:
    virtual ~PublishingNode() = default;
    // True when the node's keystore holds a key of that name.
    virtual QCoro::Task<Result<bool>> checkKeyExists(QString keyName) = 0;
    // Copies the site key of that name from the secret store into the node's keystore; fails
    // unless the node then holds under that name the key whose identifier is `ipns`.
    virtual QCoro::Task<Result<>> importKeyFromKeychain(QString keyName, QString ipns) = 0;
    // Adds a folder recursively (CID version 1) and gives its root CID.
    virtual QCoro::Task<Result<QString>> addDirectory(QString folder) = 0;
    // One call of the node's HTTP API; the body of a 2xx reply.
    virtual QCoro::Task<Result<QByteArray>> runAPICommand(QString path, ApiArguments arguments,
                                                          int timeoutSeconds) = 0;
    // Makes a key of that name in the node's keystore and gives its identifier.
    virtual QCoro::Task<Result<QString>> generateKey(QString keyName) = 0;
    // Removes the key of that name; failures are only logged.
    virtual QCoro::Task<> removeKey(QString keyName) = 0;
    // Puts a copy of the node's key of that name into the secret store.
    virtual QCoro::Task<Result<>> exportKeyToKeychain(QString keyName) = 0;
};

} // namespace Vorlet::Publish
