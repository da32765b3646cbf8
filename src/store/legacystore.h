#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

struct sqlite3;

namespace Vorlet::Store {

// A site of the earlier generation's database, every attribute as stored (any may be absent
// but the two numbers).
struct LegacyVorlet
{
    std::optional<QUuid> id;
    std::optional<QString> name, about, ipns, ens, feedAddress, keyID, keyName, latestCID, templateName;
    std::optional<QDateTime> created, lastUpdated, lastPublished;
    qint32 typeValue = 0;
    qint32 feedTypeValue = 0;

    // Own when it names its key; otherwise followed.
    bool isMyVorlet() const
    {
        return keyID && !keyID->isEmpty() && keyName && !keyName->isEmpty();
    }
};

struct LegacyArticle
{
    std::optional<QUuid> id, vorletID;
    std::optional<QString> title, content, link;
    std::optional<QDateTime> created, read, starred;
};

// The earlier generation's database (its entities "Vorlet" and "VorletArticle" in the tables
// ZVORLET and ZVORLETARTICLE: text as text, dates as seconds since 2001-01-01, UUIDs as 16
// bytes), opened read-only: nothing in it is ever changed. Records marked deleted are never
// fetched. A fetch that fails prints its message and gives nothing.
class LegacyStore final
{
    Q_DISABLE_COPY_MOVE(LegacyStore)
public:
    // Opens `path` read-only; isOpen() tells whether that worked.
    explicit LegacyStore(const QString &path);
    ~LegacyStore();

    bool isOpen() const { return m_db != nullptr; }
    QString openError() const { return m_openError; }

    QList<LegacyVorlet> getVorlets() const;
    // Those whose key name and key id are present (empty ones included).
    QList<LegacyVorlet> getMyVorlets() const;
    QList<LegacyArticle> getArticles(const QUuid &vorletID) const;

private:
    QList<LegacyVorlet> fetchVorlets(const char *where) const;

    sqlite3 *m_db = nullptr;
    QString m_openError;
};

} // namespace Vorlet::Store
