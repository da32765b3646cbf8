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

    // All the fields, the content (Markdown) included: an article whose content stays on disk
    // until asked for (an own article loaded from its record) reads it here first.
    const ArticleFields &article() const
    {
        ensureBody();
        return m_article;
    }
    void updateArticle(const std::function<void(ArticleFields &)> &change);
    QString content() const
    {
        ensureBody();
        return bodyText();
    }

    // The fields that lists, menus and sorting read: never the content, so they never load it.
    QUuid id() const { return m_article.id; }
    QString title() const { return m_article.title; }
    QDateTime created() const { return m_article.created; }
    std::optional<QDateTime> starred() const { return m_article.starred; }
    ArticleStarType starType() const { return m_article.starType; }
    std::optional<QString> videoFilename() const { return m_article.videoFilename; }
    std::optional<QString> audioFilename() const { return m_article.audioFilename; }
    std::optional<QStringList> attachments() const { return m_article.attachments; }

    // An attachment name ends with ".pdf" (case-sensitive).
    bool hasPDF() const;

    // The same object, or the same concrete class with the same id.
    bool equals(const ArticleModel &other) const;

Q_SIGNALS:
    void aboutToChange();
    void changed();

protected:
    void notifyChange(const std::function<void()> &apply);
    // Puts the content in place when it is not in memory; the base always holds it.
    virtual void ensureBody() const {}
    // Called after updateArticle() changed the content.
    virtual void contentEdited() {}
    // A copy of the content once ensureBody() has put it in place.
    virtual QString bodyText() const { return m_article.content; }
    // Makes a change of the fields, between aboutToChange() and changed().
    virtual void applyChange(const std::function<void()> &apply) { apply(); }
    // Called after every changed().
    virtual void changeNotified() {}
    // The stored fields as they are, for a subclass that loads or drops the content.
    ArticleFields &storedArticle() const { return m_article; }

private:
    mutable ArticleFields m_article; // m_article.id never changes; the content may be loaded late
};

// Hash of the id alone, agreeing with equals().
size_t qHash(const ArticleModel &article, size_t seed = 0);

} // namespace Vorlet::Model
