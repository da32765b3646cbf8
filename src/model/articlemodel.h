#pragma once

#include "articlestartype.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace Vorlet::Model {

// The part every article has, own or followed.
struct ArticleFields
{
    QUuid id;
    QString title;
    QString content; // Markdown
    QDateTime created;
    std::optional<QDateTime> starred; // absent: not starred
    ArticleStarType starType = ArticleStarType::Star;
    std::optional<QString> videoFilename;
    std::optional<QString> audioFilename;
    std::optional<QStringList> attachments; // file names, in the article's order
    friend bool operator==(const ArticleFields &, const ArticleFields &) = default;
};

// The base of all articles: one object shared by every list and view that shows it. Observers
// get aboutToChange() before and changed() after every change of a field.
class ArticleModel : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArticleModel)
public:
    explicit ArticleModel(ArticleFields fields, QObject *parent = nullptr);

    const ArticleFields &article() const { return m_article; }
    void updateArticle(const std::function<void(ArticleFields &)> &change);

    QUuid id() const { return m_article.id; }
    QString title() const { return m_article.title; }
    QString content() const { return m_article.content; }

    // An attachment name ends with ".pdf" (case-sensitive).
    bool hasPDF() const;

    // The same object, or the same concrete class with the same id.
    bool equals(const ArticleModel &other) const;

Q_SIGNALS:
    void aboutToChange();
    void changed();

protected:
    void notifyChange(const std::function<void()> &apply);

private:
    ArticleFields m_article; // m_article.id never changes
};

// Hash of the id alone, agreeing with equals().
size_t qHash(const ArticleModel &article, size_t seed = 0);

} // namespace Vorlet::Model
