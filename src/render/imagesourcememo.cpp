#include "imagesourcememo.h"

#include "textfilters.h"

#include <platform/poolmap.h>

namespace Vorlet::Render {

size_t qHash(const ImageSourceMemo::Input &input, size_t seed)
{
    return qHashMulti(seed, input.html, input.prefix, input.articleId);
}

ImageSourceMemo &ImageSourceMemo::shared()
{
    static ImageSourceMemo memo;
    return memo;
}

qsizetype ImageSourceMemo::costOf(const Input &input, const QString &result)
{
    // Most texts have no picture to move: their result shares the text's characters.
    const bool same = result.constData() == input.html.constData();
    return input.html.size() + input.prefix.size() + (same ? 0 : result.size()) + 64;
}

void ImageSourceMemo::prepare(const QList<Input> &inputs)
{
    QList<Input> missing;
    {
        const QMutexLocker lock(&m_mutex);
        for (const Input &input : inputs) {
            if (!m_newer.contains(input) && !m_older.contains(input))
                missing.append(input);
        }
    }
    if (missing.isEmpty())
        return;
    const QList<QString> results = PoolWork::blockingMapped(missing, [](const Input &input) {
        return TextFilters::absoluteImageURL(input.html, input.prefix, input.articleId);
    });
    const QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < missing.size(); ++i)
        keepLocked(missing.at(i), results.at(i));
}

std::optional<QString> ImageSourceMemo::find(const QString &html, const std::optional<QString> &prefix,
                                             const std::optional<QUuid> &articleId)
{
    if (!prefix || !articleId)
        return std::nullopt;
    const Input input{html, *prefix, *articleId};
    const QMutexLocker lock(&m_mutex);
    if (const auto found = m_newer.constFind(input); found != m_newer.cend())
        return *found;
    const auto found = m_older.find(input);
    if (found == m_older.end())
        return std::nullopt;
    const QString result = *found;
    m_older.erase(found);
    keepLocked(input, result);
    return result;
}

void ImageSourceMemo::keep(const Input &input, const QString &result)
{
    const QMutexLocker lock(&m_mutex);
    keepLocked(input, result);
}

void ImageSourceMemo::keepLocked(const Input &input, const QString &result)
{
    const qsizetype cost = costOf(input, result);
    if (cost > MaxCost / 2 || m_newer.contains(input))
        return;
    if (m_newerCost + cost > MaxCost / 2) {
        m_older = std::exchange(m_newer, {});
        m_newerCost = 0;
    }
    m_newer.insert(input, result);
    m_newerCost += cost;
}

void ImageSourceMemo::clear()
{
    const QMutexLocker lock(&m_mutex);
    m_newer.clear();
    m_older.clear();
    m_newerCost = 0;
}

} // namespace Vorlet::Render
