#pragma once

#include "followedvorlet.h"

#include <model/articlemodel.h>

#include <QJsonObject>

namespace Vorlet::Store {

// An article of a followed site as the stand-in reads it: the shared article fields, the read
// date, and the record as it stands on disk so that a rewrite keeps every key it holds.
class StandInFollowedArticle final : public Model::ArticleModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StandInFollowedArticle)
public:
    StandInFollowedArticle(Model::ArticleFields fields, std::optional<QDateTime> read, QJsonObject record,
                           QString path, QObject *parent = nullptr);

    std::optional<QDateTime> read() const { return m_read; }
    QString path() const { return m_path; }
    // Sets the read date and writes the record again (atomically); a failure is logged.
    void markRead(const QDateTime &when);

private:
    std::optional<QDateTime> m_read;
    QJsonObject m_record;
    QString m_path;
};

// A followed site read from "Following/<UUID>" by the store itself until the followed-sites
// model takes over: the record's id, name and archived mark, and its articles from "Articles".
// It never updates (the job's call succeeds at once).
class StandInFollowedVorlet final : public FollowedVorlet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StandInFollowedVorlet)
public:
    // Fails for a folder whose name is no UUID, without a readable record, or whose record
    // names another site. Runs on any thread.
    [[nodiscard]] static Result<FollowedVorlet *> load(const QString &folder);

    QUuid id() const override { return m_id; }
    QString name() const override { return m_name; }
    bool isArchived() const override { return m_archived; }
    std::optional<QList<Model::ArticleModel *>> articleList() const override;
    QString navigationSubtitle() const override;
    bool equals(const FollowedVorlet &other) const override;
    size_t hash(size_t seed) const override;
    std::optional<QDateTime> readDate(const Model::ArticleModel &article) const override;
    void markRead(Model::ArticleModel &article) override;
    QCoro::Task<Result<>> update() override;

private:
    StandInFollowedVorlet(QUuid id, QString name, bool archived, QJsonObject record);

    QUuid m_id;
    QString m_name;
    bool m_archived = false;
    QJsonObject m_record;
    QList<StandInFollowedArticle *> m_articles;
};

} // namespace Vorlet::Store
