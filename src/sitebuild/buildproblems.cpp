#include "buildproblems.h"

namespace Vorlet::Render {

BuildProblems &BuildProblems::shared()
{
    static BuildProblems problems;
    return problems;
}

void BuildProblems::noteArticle(const QUuid &site, const QUuid &article, const QString &reason)
{
    const QString before = this->reason(site);
    Problems &problems = m_sites[site];
    problems.order.removeAll(article);
    problems.articles.remove(article);
    if (!reason.isEmpty()) {
        problems.order.append(article);
        problems.articles.insert(article, reason);
    }
    if (problems.render.isEmpty() && problems.articles.isEmpty())
        m_sites.remove(site);
    if (this->reason(site) != before || !reason.isEmpty())
        Q_EMIT changed(site);
}

void BuildProblems::noteRender(const QUuid &site, const QString &reason, const QSet<QUuid> &articles)
{
    const QString before = this->reason(site);
    Problems &problems = m_sites[site];
    problems.render = reason;
    problems.order.removeIf([&](const QUuid &article) { return !articles.contains(article); });
    problems.articles.removeIf([&](const auto &entry) { return !articles.contains(entry.key()); });
    if (problems.render.isEmpty() && problems.articles.isEmpty())
        m_sites.remove(site);
    if (this->reason(site) != before)
        Q_EMIT changed(site);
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

} // namespace Vorlet::Render
