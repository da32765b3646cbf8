#include "buildproblems.h"

namespace Vorlet::Render {

BuildProblems &BuildProblems::shared()
{
    static BuildProblems problems;
    return problems;
}

void BuildProblems::settle(const QUuid &site, const Record &before)
{
    const auto found = m_sites.constFind(site);
    if (found != m_sites.cend() && found->render.isEmpty() && found->articles.isEmpty())
        m_sites.remove(site);
    if (record(site) != before)
        Q_EMIT changed(site);
}

void BuildProblems::noteArticle(const QUuid &site, const QUuid &article, const QString &reason)
{
    const Record before = record(site);
    if (before.render.isEmpty() && before.articles.isEmpty() && reason.isEmpty())
        return; // the common case of a rebuild: nothing to note
    Problems &problems = m_sites[site];
    problems.order.removeAll(article);
    problems.articles.remove(article);
    if (!reason.isEmpty()) {
        problems.order.append(article);
        problems.articles.insert(article, reason);
    }
    settle(site, before);
}

void BuildProblems::noteRender(const QUuid &site, const QString &reason, const QSet<QUuid> &articles)
{
    const Record before = record(site);
    Problems &problems = m_sites[site];
    problems.render = reason;
    problems.order.removeIf([&](const QUuid &article) { return !articles.contains(article); });
    problems.articles.removeIf([&](const auto &entry) { return !articles.contains(entry.key()); });
    settle(site, before);
}

void BuildProblems::forget(const QUuid &site)
{
    if (m_sites.remove(site) > 0)
        Q_EMIT changed(site);
}

QString BuildProblems::reason(const QUuid &site) const
{
    const auto found = m_sites.constFind(site);
    if (found == m_sites.cend())
        return QString();
    if (!found->render.isEmpty())
        return found->render;
    return found->order.isEmpty() ? QString() : found->articles.value(found->order.constFirst());
}

int BuildProblems::failedArticles(const QUuid &site) const
{
    const auto found = m_sites.constFind(site);
    return found == m_sites.cend() ? 0 : int(found->articles.size());
}

BuildProblems::Record BuildProblems::record(const QUuid &site) const
{
    Record kept;
    const auto found = m_sites.constFind(site);
    if (found == m_sites.cend())
        return kept;
    kept.render = found->render;
    for (const QUuid &article : found->order)
        kept.articles.append({article, found->articles.value(article)});
    return kept;
}

void BuildProblems::restore(const QUuid &site, const Record &record, const QSet<QUuid> &articles)
{
    const Record before = this->record(site);
    Problems &problems = m_sites[site];
    problems = {};
    problems.render = record.render;
    for (const auto &[article, reason] : record.articles) {
        if (reason.isEmpty() || !articles.contains(article) || problems.articles.contains(article))
            continue;
        problems.order.append(article);
        problems.articles.insert(article, reason);
    }
    settle(site, before);
}

} // namespace Vorlet::Render
