#pragma once

#include "legacystore.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace Vorlet::Store {

class VorletStore;

// Where the earlier generation kept its data and where the migration writes.
struct LegacyPaths
{
    QString applicationSupport; // holds "Vorlet/Vorlet.sqlite", "vorlets" and "templates"
    QString documents;          // receives "Templates"
    QString library;            // the library root: "My", "Following", "Public"

    // The platform's per-user folders and the library in use.
    static LegacyPaths defaults();
};

// Converts a library of the earlier generation (a database with sites and articles, rendered
// site folders with avatars, templates) once into the library's own layout. Nothing of the old
// data is changed. Each step counts its failures and goes on; a run without failures sets
// "CoreDataMigrationDone", else the next run does it all again. Called from nowhere in this
// program: only the full application delegate runs it.
class LegacyMigration final
{
public:
    static inline const QString doneKey = QStringLiteral("CoreDataMigrationDone");

    explicit LegacyMigration(LegacyPaths paths = LegacyPaths::defaults());

    QString legacyStorePath() const;
    // The old database is there and the done flag is not true; logs which.
    bool isMigrationNeeded() const;
    void setMigrationDone(bool done) const;

    // Site records, avatars and article records into "My" and "Following".
    int saveVorlets() const;
    // The own sites' rendered folders into "Public".
    int copyPublicFolders() const;
    // The old templates into "Templates" of the documents folder; 0 or 1.
    int migrateTemplates() const;

    // The launch step: when needed, marks the store as migrating, runs the three steps, and
    // after a run without failures sets the flag and reloads the store and the templates;
    // the mark goes a second later.
    QCoro::Task<> run(VorletStore &store, std::function<void()> reloadTemplates = {}) const;

    // The record each legacy entity becomes (nothing when it gives no site), as written.
    static std::optional<QJsonObject> myVorletRecord(const LegacyVorlet &vorlet);
    static std::optional<QJsonObject> followingVorletRecord(const LegacyVorlet &vorlet);
    static QJsonObject myArticleRecord(const LegacyArticle &article);
    static QJsonObject followingArticleRecord(const LegacyArticle &article);

private:
    QString legacySiteFolder(const QUuid &id) const;

    LegacyPaths m_paths;
};

} // namespace Vorlet::Store
