#pragma once

// A node that keeps its keys in memory and answers as the real node would, for the paths
// where a test drives the node's answers (failures, slow adds).

#include <publish/publishingnode.h>

#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

// A node that keeps its keys and published names in memory.
class FakeNode final : public Vorlet::Publish::PublishingNode
{
public:
    QStringList keys{QStringLiteral("SITE-KEY")};
    QStringList keychain;
    QString nextCid = QStringLiteral("bafyFIRST");
    QByteArray publishReply; // empty: a proper reply
    bool failPublish = false;
    int addDelayMs = 0;
    QStringList calls;
    Vorlet::Publish::ApiArguments lastArguments;
    int lastTimeout = 0;

    QCoro::Task<Vorlet::Result<bool>> checkKeyExists(QString keyName) override
    {
        calls << QStringLiteral("key-list");
        co_return keys.contains(keyName);
    }
    QCoro::Task<Vorlet::Result<>> importKeyFromKeychain(QString keyName, QString) override
    {
        calls << QStringLiteral("key-import");
        if (!keychain.contains(keyName))
            co_return Vorlet::fail(Vorlet::VorletError::MissingVorletKeyError, Vorlet::ErrorCode::NotFound, QStringLiteral("no key"));
        keys << keyName;
        co_return Vorlet::Result<>{};
    }
    QCoro::Task<Vorlet::Result<QString>> addDirectory(QString folder) override
    {
        calls << QStringLiteral("add ") + folder;
        if (addDelayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(addDelayMs));
        co_return QString(nextCid); // a copy: the coroutine's return moves from what it is given
    }
    QCoro::Task<Vorlet::Result<QByteArray>> runAPICommand(QString path, Vorlet::Publish::ApiArguments arguments, int timeout) override
    {
        calls << path;
        lastArguments = arguments;
        lastTimeout = timeout;
        if (failPublish)
            co_return Vorlet::fail(Vorlet::VorletError::IPFSAPIError, Vorlet::ErrorCode::Node, QStringLiteral("refused"));
        if (!publishReply.isEmpty())
            co_return QByteArray(publishReply);
        QJsonObject reply;
        reply.insert(QStringLiteral("Name"), QStringLiteral("k51name"));
        reply.insert(QStringLiteral("Value"), QString(QStringLiteral("/ipfs/") + arguments.value(0).second));
        co_return QJsonDocument(reply).toJson();
    }
    QCoro::Task<Vorlet::Result<QString>> generateKey(QString keyName) override
    {
        keys << keyName;
        co_return QStringLiteral("k51") + keyName;
    }
    QCoro::Task<> removeKey(QString keyName) override
    {
        keys.removeAll(keyName);
        co_return;
    }
    QCoro::Task<Vorlet::Result<>> exportKeyToKeychain(QString keyName) override
    {
        keychain << keyName;
        co_return Vorlet::Result<>{};
    }
};

