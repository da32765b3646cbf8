#pragma once

// A site published on the bundled node the way a Vorlet site is: a folder with its public site
// document ("vorlet.json", written through the model) and avatar, added and announced under an
// IPNS key of the node. Each publish() puts the current posts online under the same name.

#include <ipfsnode/nodefixture.h>

#include <following/followingservices.h>
#include <model/jsoncoder.h>
#include <model/publicvorletmodel.h>
#include <platform/desktopnotifier.h>
#include <platform/threadnetwork.h>

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

class PublishedSite
{
public:
    PublishedSite(NodeFixture &node, const QString &keyName, const QString &name) : m_node(node)
    {
        const auto key = node.run({QStringLiteral("key"), QStringLiteral("gen"), keyName});
        m_ipns = QString::fromLatin1(key.out.trimmed());
        m_keyName = keyName;
        m_document.id = QUuid::createUuid();
        m_document.name = name;
        m_document.about = QStringLiteral("Notes of ") + name;
        m_document.ipns = m_ipns;
        m_document.created = QDateTime(QDate(2023, 1, 1), QTime(9, 0), Qt::UTC);
        m_document.updated = m_document.created;
    }

    QString ipns() const { return m_ipns; }
    Vorlet::Model::PublicVorletModel &document() { return m_document; }

    // A post as the site document lists it, "/<id>/" as its link.
    Vorlet::Model::PublicArticleModel &addPost(const QString &title, const QDateTime &created)
    {
        Vorlet::Model::PublicArticleModel post;
        post.id = QUuid::createUuid();
        post.link = u'/' + Vorlet::Model::JSONCoder::encodeUuid(post.id) + u'/';
        post.title = title;
        post.content = QStringLiteral("Text of *") + title + u'*';
        post.created = created;
        m_document.articles.append(post);
        return m_document.articles.last();
    }
    void removePost(const QString &title)
    {
        m_document.articles.removeIf([&](const auto &post) { return post.title == title; });
    }

    // A file of the published folder besides the document, e.g. "<post id>/photo.png"; an empty
    // text removes it again.
    void setFile(const QString &relativePath, const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            m_files.remove(relativePath);
        else
            m_files.insert(relativePath, bytes);
    }

    // Adds the folder and publishes it under the key; gives the new CID.
    QString publish(const QByteArray &avatar = {}, int cidVersion = 1)
    {
        QTemporaryDir dir;
        QFile document(dir.filePath(QStringLiteral("vorlet.json")));
        document.open(QIODevice::WriteOnly);
        document.write(Vorlet::Model::JSONCoder::encode(Vorlet::Model::toJson(m_document)));
        document.close();
        if (!avatar.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("avatar.png")));
            file.open(QIODevice::WriteOnly);
            file.write(avatar);
        }
        for (auto entry = m_files.cbegin(); entry != m_files.cend(); ++entry) {
            const QString path = dir.filePath(entry.key());
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(entry.value());
        }
        const auto added = m_node.run({QStringLiteral("add"), QStringLiteral("-r"), QStringLiteral("--cid-version"),
                                       QString::number(cidVersion), QStringLiteral("--quieter"), dir.path()});
        const QString cid = QString::fromLatin1(added.out.trimmed());
        m_node.run({QStringLiteral("name"), QStringLiteral("publish"), QStringLiteral("--key=") + m_keyName,
                    QStringLiteral("/ipfs/") + cid});
        return cid;
    }

private:
    NodeFixture &m_node;
    QString m_ipns;
    QString m_keyName;
    Vorlet::Model::PublicVorletModel m_document;
    QMap<QString, QByteArray> m_files;
};

// POST to the node's API, the way the app's node client asks it.
inline QCoro::Task<QByteArray> nodeApi(QString apiUrl, QString command)
{
    QNetworkRequest request(QUrl(apiUrl + QStringLiteral("/api/v0/") + command));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vorlet tests"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    request.setTransferTimeout(30'000);
    std::unique_ptr<QNetworkReply> reply(Vorlet::threadNetwork().post(request, QByteArray()));
    co_await qCoro(reply.get()).waitForFinished();
    co_return reply->readAll();
}

inline QCoro::Task<Vorlet::Result<QString>> nodeResolve(QString api, QString name)
{
    const QByteArray body =
        co_await nodeApi(api, QStringLiteral("name/resolve?arg=") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    const QString path = QJsonDocument::fromJson(body).object().value(QStringLiteral("Path")).toString();
    if (!path.startsWith(QStringLiteral("/ipfs/")))
        co_return Vorlet::fail(Vorlet::VorletError::IPFSAPIError, Vorlet::ErrorCode::Node, QStringLiteral("no"),
                               QString::fromUtf8(body));
    co_return path.mid(6);
}

// The pins that following starts in the background and that the node has not answered yet: a
// test program waits for them before its node goes, so that none is left waiting at its end.
inline int &pinsInFlight()
{
    static int count = 0;
    return count;
}

inline QCoro::Task<> nodePin(QString api, QString cid)
{
    ++pinsInFlight();
    co_await nodeApi(api, QStringLiteral("pin/add?arg=") + cid);
    --pinsInFlight();
}

// Following's services over a test node: its gateway, name resolution and pins.
inline void useNode(Vorlet::Following::FollowingServices &services, const NodeFixture &node)
{
    const QString gateway = node.gatewayUrl();
    const QString api = node.apiUrl();
    services.gateway = [gateway] { return gateway; };
    services.resolve = [api](QString name) { return nodeResolve(api, std::move(name)); };
    services.pin = [api](QString cid) { return nodePin(api, std::move(cid)); };
}
