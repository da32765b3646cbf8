/*
 * Reads sites and articles out of an SQLite file into plain structs. LegacyStore owns the
 * connection; each fetch builds a Statement on it, steps through the rows, converts columns by
 * position and returns a list. Null columns become absent optionals, so callers can tell missing
 * from empty. After a failed open the connection is null, and each later fetch reports that
 * through Statement's error and returns an empty list.
 */
#include "legacystore.h"

#include <platform/debugprint.h>

#include <QFile>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Store {

// Seconds since 2001-01-01 00:00 UTC, the database's dates.
static const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

LegacyStore::LegacyStore(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Without the create flag a missing file is an error; SQLite doesn't make an empty database in
    // its place.
    if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and that handle owns the
        // message. The text is therefore copied before the handle is closed; a null handle means
        // it could not be allocated.
        m_openError = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : u"out of memory"_s;
        sqlite3_close(m_db);
        m_db = nullptr;
        debugPrint(u"Unable to load data store: "_s + m_openError);
        return;
    }
    debugPrint(u"Store Description: "_s + path);
}

LegacyStore::~LegacyStore()
{
    // Closing a null handle does nothing, so a failed open needs no test. Each Statement is local
    // to a fetch and is finalised before this runs.
    sqlite3_close(m_db);
}

// One prepared statement, finalised when it goes.
class Statement final
{
public:
    // Either leaves a usable statement or sets the error. Callers check ok() before they step or
    // bind.
    Statement(sqlite3 *db, const QByteArray &sql)
    {
        if (db && sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_statement, nullptr) != SQLITE_OK)
            m_error = QString::fromUtf8(sqlite3_errmsg(db));
        else if (!db)
            m_error = u"the store is not open"_s;
    }
    // Finalising a null statement, as left by a failed prepare, does nothing.
    ~Statement() { sqlite3_finalize(m_statement); }
    Q_DISABLE_COPY_MOVE(Statement)

    bool ok() const { return m_statement; }
    QString error() const { return m_error; }
    sqlite3_stmt *get() const { return m_statement; }
    // Next row; false at the end or on an error (then error() says which).
    bool step()
    {
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW)
            return true;
        // Done is the normal end and leaves the error empty, which is how the fetches tell a
        // complete list from a broken one.
        if (result != SQLITE_DONE)
            m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement)));
        return false;
    }

    std::optional<QString> text(int column) const
    {
        if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
            return std::nullopt;
        // The text is asked for before its byte count, because fetching it may convert the value
        // and change its size. QString copies the bytes, which SQLite keeps only until the next
        // step or conversion.
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
    }
    std::optional<QDateTime> date(int column) const
    {
        if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
            return std::nullopt;
        // Rounded to whole milliseconds: 86400.5 becomes 86400500 ms and gives 2001-01-02
        // 00:00:00.500 UTC.
        return referenceDate.addMSecs(qRound64(sqlite3_column_double(m_statement, column) * 1000.0));
    }
    std::optional<QUuid> uuid(int column) const
    {
        // Anything but a 16-byte blob counts as no id, so a UUID stored as text is absent too.
        if (sqlite3_column_type(m_statement, column) != SQLITE_BLOB || sqlite3_column_bytes(m_statement, column) != 16)
            return std::nullopt;
        const QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(m_statement, column)), 16);
        return QUuid::fromRfc4122(bytes);
    }
    // SQLite reads NULL as 0 here, so a site without a type value is treated as kind 0, the one
    // followed by its IPNS name.
    qint32 integer(int column) const { return sqlite3_column_int(m_statement, column); }

private:
    sqlite3_stmt *m_statement = nullptr;
    QString m_error;
};

// `where` is joined into the SQL as it stands, so it must be a complete condition written in code;
// both callers pass literals.
QList<LegacyVorlet> LegacyStore::fetchVorlets(const char *where) const
{
    // The column order is the contract with the indexes 0 to 14 below: a column added in the
    // middle shifts all the later ones.
    Statement query(m_db, QByteArray("SELECT ZID, ZNAME, ZABOUT, ZIPNS, ZENS, ZFEEDADDRESS, ZKEYID, ZKEYNAME, ZLATESTCID, "
                                     "ZTEMPLATENAME, ZCREATED, ZLASTUPDATED, ZLASTPUBLISHED, ZTYPEVALUE, ZFEEDTYPEVALUE "
                                     "FROM ZVORLET WHERE ") + where);
    QList<LegacyVorlet> sites;
    while (query.ok() && query.step()) {
        LegacyVorlet v;
        v.id = query.uuid(0);
        v.name = query.text(1);
        v.about = query.text(2);
        v.ipns = query.text(3);
        v.ens = query.text(4);
        v.feedAddress = query.text(5);
        v.keyID = query.text(6);
        v.keyName = query.text(7);
        v.latestCID = query.text(8);
        v.templateName = query.text(9);
        v.created = query.date(10);
        v.lastUpdated = query.date(11);
        v.lastPublished = query.date(12);
        v.typeValue = query.integer(13);
        v.feedTypeValue = query.integer(14);
        sites.append(v);
    }
    // An error part-way also drops the rows read so far, so callers never get a partial list.
    if (!query.error().isEmpty()) {
        debugPrint(u"failed to get vorlets: "_s + query.error());
        return {};
    }
    return sites;
}

QList<LegacyVorlet> LegacyStore::getVorlets() const
{
    return fetchVorlets("ZSOFTDELETED IS NULL");
}

QList<LegacyVorlet> LegacyStore::getMyVorlets() const
{
    return fetchVorlets("ZKEYNAME IS NOT NULL AND ZKEYID IS NOT NULL AND ZSOFTDELETED IS NULL");
}

QList<LegacyArticle> LegacyStore::getArticles(const QUuid &vorletID) const
{
    Statement query(m_db, "SELECT ZID, ZVORLETID, ZTITLE, ZCONTENT, ZLINK, ZCREATED, ZREAD, ZSTARRED "
                          "FROM ZVORLETARTICLE WHERE ZVORLETID = ?1 AND ZSOFTDELETED IS NULL");
    // Gives the 16 bytes in the order uuid() reads them, so the comparison matches the stored
    // blob.
    const QByteArray id = vorletID.toRfc4122();
    // Bound only when the prepare worked. Parameters count from 1, whereas result columns count
    // from 0; SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
    if (query.ok())
        sqlite3_bind_blob(query.get(), 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
    QList<LegacyArticle> articles;
    while (query.ok() && query.step()) {
        LegacyArticle a;
        a.id = query.uuid(0);
        a.vorletID = query.uuid(1);
        a.title = query.text(2);
        a.content = query.text(3);
        a.link = query.text(4);
        a.created = query.date(5);
        a.read = query.date(6);
        a.starred = query.date(7);
        articles.append(a);
    }
    if (!query.error().isEmpty()) {
        debugPrint(u"failed to get articles: "_s + query.error() + u", target uuid: "_s
                   + vorletID.toString(QUuid::WithoutBraces).toUpper());
        return {};
    }
    return articles;
}

} // namespace Vorlet::Store
