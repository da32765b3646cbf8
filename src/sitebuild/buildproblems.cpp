/*
 * Keeps two things per site: the problems of its builds in m_sites and a count of builds under way
 * in m_underway. Outcomes come in through noteArticle(), noteRender() and restore(), which take
 * the record first, change the entry, then let settle() drop an empty entry and emit changed() if
 * the record differs. Underway objects drive the count from constructor to destructor. record()
 * joins both sources, so a listener reading it on changed() sees the new state.
 */
#include "buildproblems.h"

#include <QCoreApplication>

namespace Vorlet::Render {

BuildProblems::Underway::Underway(const QUuid &site)
    : m_site(site)
{
    BuildProblems::shared().buildStarted(m_site);
}

BuildProblems::Underway::~Underway()
{
    BuildProblems::shared().buildEnded(m_site);
}

QString BuildProblems::cutOffReason()
{
    return QCoreApplication::translate("Vorlet", "Its last build was cut off when the application ended; it is built again.");
}

void BuildProblems::buildStarted(const QUuid &site)
{
    // A new entry counts from 0, so only the step from 0 to 1 gets past this; a second build that
    // overlaps the first emits nothing.
    if (m_underway[site]++ > 0)
        return;
    // The site's record says so before the build writes a file.
    Q_EMIT changed(site);
}

void BuildProblems::buildEnded(const QUuid &site)
{
    // With two builds under way the first end goes from 2 to 1 and returns. The last one removes
    // the entry before the signal, so record() no longer counts a build when listeners ask.
    if (--m_underway[site] > 0)
        return;
    m_underway.remove(site);
    Q_EMIT changed(site);
}

BuildProblems &BuildProblems::shared()
{
    static BuildProblems problems;
    return problems;
}

// May remove the site's entry, so a reference into m_sites must not be used after this call.
void BuildProblems::settle(const QUuid &site, const Record &before)
{
    const auto found = m_sites.constFind(site);
    if (found != m_sites.cend() && found->render.isEmpty() && found->articles.isEmpty() && !found->cutOff)
        m_sites.remove(site);
    if (record(site) != before)
        Q_EMIT changed(site);
}

void BuildProblems::noteArticle(const QUuid &site, const QUuid &article, const QString &reason)
{
    if (!m_sites.contains(site) && reason.isEmpty())
        return; // the common case of a rebuild: nothing to note
    const Record before = record(site);
    Problems &problems = m_sites[site];
    // Removing first keeps an id in the order only once and moves a post that fails again to the
    // end: after A, B and A again the order is B, A, and reason() gives B's text.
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
    problems.cutOff = false; // rendered again: what the cut build left is written over
    // Both containers are cut down by the same set, since reason() and record() look up each id of
    // the order in the hash.
    problems.order.removeIf([&](const QUuid &article) { return !articles.contains(article); });
    problems.articles.removeIf([&](const auto &entry) { return !articles.contains(entry.key()); });
    settle(site, before);
}

void BuildProblems::forget(const QUuid &site)
{
    // A later restore() for the same id counts as a first load again.
    m_restored.remove(site);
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
    if (!found->order.isEmpty())
        return found->articles.value(found->order.constFirst());
    return found->cutOff ? cutOffReason() : QString();
}

int BuildProblems::failedArticles(const QUuid &site) const
{
    const auto found = m_sites.constFind(site);
    return found == m_sites.cend() ? 0 : int(found->articles.size());
}

BuildProblems::Record BuildProblems::record(const QUuid &site) const
{
    Record kept;
    kept.unfinished = m_underway.value(site) > 0;
    const auto found = m_sites.constFind(site);
    if (found == m_sites.cend())
        return kept;
    // A build running now and one cut off earlier look the same in the record, so either is kept
    // as unfinished across another restart.
    kept.unfinished = kept.unfinished || found->cutOff;
    kept.render = found->render;
    for (const QUuid &article : found->order)
        kept.articles.append({article, found->articles.value(article)});
    return kept;
}

bool BuildProblems::restore(const QUuid &site, const Record &record, const QSet<QUuid> &articles)
{
    // Kept by an earlier process only at the site's first load in this one; later the problems
    // in memory are the newer.
    if (m_restored.contains(site))
        return false;
    // Marked even when the record is empty, so a second call cannot overwrite newer problems.
    m_restored.insert(site);
    const Record before = this->record(site);
    Problems &problems = m_sites[site];
    problems = {};
    problems.render = record.render;
    problems.cutOff = record.unfinished;
    for (const auto &[article, reason] : record.articles) {
        // For a post listed twice the first entry wins.
        if (reason.isEmpty() || !articles.contains(article) || problems.articles.contains(article))
            continue;
        problems.order.append(article);
        problems.articles.insert(article, reason);
    }
    settle(site, before);
    return record.unfinished;
}

} // namespace Vorlet::Render
