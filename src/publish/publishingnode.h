#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

namespace Vorlet::Publish {

using ApiArguments = QList<QPair<QString, QString>>;

// The node operations that publishing a site relies on; the node actor provides them, a test
// may stand in.
class PublishingNode
{
public:
    virtual ~PublishingNode() = default;
    // True when the node's keystore holds a key of that name.
    virtual QCoro::Task<Result<bool>> checkKeyExists(QString keyName) = 0;
    // Copies the site key of that name from the secret store into the node's keystore.
    virtual QCoro::Task<Result<>> importKeyFromKeychain(QString keyName) = 0;
    // Adds a folder recursively (CID version 1) and gives its root CID.
    virtual QCoro::Task<Result<QString>> addDirectory(QString folder) = 0;
    // One call of the node's HTTP API; the body of a 2xx reply.
    virtual QCoro::Task<Result<QByteArray>> runAPICommand(QString path, ApiArguments arguments,
                                                          int timeoutSeconds) = 0;
};

} // namespace Vorlet::Publish
