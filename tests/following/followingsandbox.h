/*
 * Gives a test a library on disk that vanishes with the test, and sample records to put in it. A
 * FollowingSandbox points the application's library location setting at its temporary folder, and
 * the free functions build records with plausible values and save them as JSON. writeSiteFolder()
 * asks the application for the root instead of taking a sandbox, so construct the sandbox first
 * and keep it alive. The folder it returns is the one writeArticle() takes.
 */
#pragma once

// A library root of its own in a temporary folder, and helpers to write followed-site records
// the way the application writes them.

#include <following/followingarticlemodel.h>
#include <following/followingvorletmodel.h>

#include <model/jsoncoder.h>
#include <model/urlutils.h>
#include <platform/jsonsettings.h>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

class FollowingSandbox final
{
public:
    FollowingSandbox()
    {
        // Runs before the QSettings below is constructed, because a QSettings object takes its
        // format at construction.
        Vorlet::installSettingsFormat();
        QDir(m_dir.path()).mkpath(QStringLiteral("Vorlet"));
        // The setting holds the parent folder; the "Vorlet" folder made above lies inside it and
        // is what root() names.
        QSettings().setValue(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey), m_dir.path());
    }
    // Removes the key instead of restoring an earlier value, so keep only one sandbox alive at a
    // time. The body runs before m_dir is destroyed, so the setting is gone before the folder is.
    ~FollowingSandbox() { QSettings().remove(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey)); }
    QString root() const { return m_dir.path() + QStringLiteral("/Vorlet"); }

private:
    QTemporaryDir m_dir;
};

// Each call makes a new id, so two samples get separate folders, but link and cid are the same in
// each. The dates are ordered: created on 2 January 2023, updated on the 12th, retrieved on the
// 13th.
inline Vorlet::Following::FollowingVorletRecord sampleSite(const QString &name = QStringLiteral("Ada's Notes"),
                                                          Vorlet::Following::VorletType type
                                                          = Vorlet::Following::VorletType::Vorlet)
{
    Vorlet::Following::FollowingVorletRecord record;
    record.id = QUuid::createUuid();
    record.name = name;
    record.about = QStringLiteral("Notes on engines");
    record.vorletType = type;
    record.link = QStringLiteral("k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8");
    record.cid = QStringLiteral("bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi");
    record.created = QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5), Qt::UTC);
    record.updated = record.created.addDays(10);
    record.lastRetrieved = record.created.addDays(11);
    return record;
}

// Writes a site folder (record and "Articles") for `record`, as a follow leaves it.
inline QString writeSiteFolder(const Vorlet::Following::FollowingVorletRecord &record)
{
    using namespace Vorlet::Model;
    const QString folder = Vorlet::Following::FollowingVorletModel::followingRootPath() + u'/'
                           + JSONCoder::encodeUuid(record.id);
    // Creates the site folder as well, since mkpath() makes missing parents, so it has to come
    // before the record is written.
    QDir().mkpath(folder + QStringLiteral("/Articles"));
    (void)JSONCoder::writeObjectFile(folder + QStringLiteral("/vorlet.json"), toJson(record));
    return folder;
}

inline Vorlet::Following::FollowingArticleRecord sampleArticle(const QString &link, const QDateTime &created,
                                                              const QString &content = QStringLiteral("Hello"))
{
    Vorlet::Following::FollowingArticleRecord record;
    record.article.id = QUuid::createUuid();
    record.article.title = QStringLiteral("Post ") + link;
    record.article.content = content;
    record.article.created = created;
    record.link = link;
    record.summary = content;
    return record;
}

// The file is named after the article's id, so writing the same record again targets the same
// path. The "Articles" folder is not made here; writeSiteFolder() does that.
inline QString writeArticle(const QString &siteFolder, const Vorlet::Following::FollowingArticleRecord &record)
{
    using namespace Vorlet::Model;
    const QString path = siteFolder + QStringLiteral("/Articles/") + JSONCoder::encodeUuid(record.article.id)
                         + QStringLiteral(".json");
    (void)JSONCoder::writeObjectFile(path, toJson(record));
    return path;
}
