#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

namespace Vorlet::Model {
class ArticleModel;
}

namespace Vorlet::Store {

// A site the user follows, as the store sees it: what its lists, titles and jobs read and
// call. The followed-sites model implements it; until then the store reads followed sites
// through a small stand-in (StandInFollowedVorlet). Lives on the GUI thread once loaded.
class FollowedVorlet : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FollowedVorlet)
public:
    explicit FollowedVorlet(QObject *parent = nullptr) : QObject(parent) {}
    ~FollowedVorlet() override;

    virtual QUuid id() const = 0;
    virtual QString name() const = 0;
    // Only true counts as archived.
    virtual bool isArchived() const = 0;
    // The site's articles in the site's order; absent when the site has no list.
    virtual std::optional<QList<Model::ArticleModel *>> articleList() const = 0;
    // The text the site was followed by (for an IPNS site its IPNS name), and the link of one
    // of its articles, as links in pages name them; empty when the site keeps none.
    virtual QString link() const { return {}; }
    virtual QString articleLink(const Model::ArticleModel &article) const
    {
        Q_UNUSED(article);
        return {};
    }
    // The window's subtitle while the site is selected.
    virtual QString navigationSubtitle() const = 0;
    // Every stored field equal (the same object is always equal).
    virtual bool equals(const FollowedVorlet &other) const = 0;
    virtual size_t hash(size_t seed) const = 0;

    // When the user read one of this site's articles; absent: unread.
    virtual std::optional<QDateTime> readDate(const Model::ArticleModel &article) const = 0;
    // The user opened the article: its read date becomes now and its record is written again.
    // A failed write is ignored; the date stays set in memory.
    virtual void markRead(Model::ArticleModel &article) = 0;

    // Looks for new content and merges it; the store's update job ignores its failures.
    virtual QCoro::Task<Result<>> update() = 0;

Q_SIGNALS:
    // The article list or a field the lists and titles show changed.
    void changed();
};

} // namespace Vorlet::Store
