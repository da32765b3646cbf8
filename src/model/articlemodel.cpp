/*
 * Runs changes to an article through one path that brackets them with signals, and defines when
 * two articles count as the same.
 */
#include "articlemodel.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

ArticleModel::ArticleModel(ArticleFields fields, QObject *parent)
    : QObject(parent)
    , m_article(std::move(fields))
{
}

void ArticleModel::notifyChange(const std::function<void()> &apply)
{
    Q_EMIT aboutToChange();
    applyChange(apply);
    Q_EMIT changed();
    changeNotified();
}

void ArticleModel::updateArticle(const std::function<void(ArticleFields &)> &change)
{
    // The content must be loaded before the copy is made, or the comparisons below would work on a
    // body that is not there yet.
    ensureBody();
    ArticleFields next = m_article;
    change(next);
    // The callback may write any field, but equals() and qHash() rest on the id, so it is put
    // back.
    next.id = m_article.id;
    if (next == m_article)
        return;
    // Compared now because the next step moves from next.
    const bool contentChanged = next.content != m_article.content;
    notifyChange([&] { m_article = std::move(next); });
    if (contentChanged)
        contentEdited();
}

bool ArticleModel::hasPDF() const
{
    if (!m_article.attachments)
        return false;
    for (const QString &name : *m_article.attachments) {
        if (name.endsWith(u".pdf"_s, Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool ArticleModel::equals(const ArticleModel &other) const
{
    if (this == &other)
        return true;
    return metaObject() == other.metaObject() && id() == other.id();
}

size_t qHash(const ArticleModel &article, size_t seed)
{
    return qHash(article.id(), seed);
}

} // namespace Vorlet::Model
