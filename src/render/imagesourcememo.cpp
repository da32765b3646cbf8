/*
 * Remembers what TextFilters::absoluteImageURL() gives for a text, prefix and article id.
 * prepare() fills the memo for a batch, keep() adds one result, and find() just looks up, leaving
 * a miss to its caller. One mutex guards the stored results in all of them.
 */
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
    // A text of 1,000 characters with a prefix of 20 costs 1,084 when the result shares its
    // characters, and 2,094 when the result is a separate string of 1,010.
    return input.html.size() + input.prefix.size() + (same ? 0 : result.size()) + 64;
}

void ImageSourceMemo::prepare(const QList<Input> &inputs)
{
    QList<Input> missing;
    {
        const QMutexLocker lock(&m_mutex);
        for (const Input &input : inputs) {
            if (!m_results.contains(input))
                missing.append(input);
        }
    }
    if (missing.isEmpty())
        return;
    // Runs without the lock, so other threads can use the memo meanwhile. The results come back in
    // the order of `missing`, and the loop below pairs them by index.
    const QList<QString> results = PoolWork::blockingMapped(missing, [](const Input &input) {
        return TextFilters::absoluteImageURL(input.html, input.prefix, input.articleId);
    });
    const QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < missing.size(); ++i)
        m_results.keep(missing.at(i), results.at(i), costOf(missing.at(i), results.at(i)));
}

std::optional<QString> ImageSourceMemo::find(const QString &html, const std::optional<QString> &prefix,
                                             const std::optional<QUuid> &articleId)
{
    if (!prefix || !articleId)
        return std::nullopt;
    const Input input{html, *prefix, *articleId};
    const QMutexLocker lock(&m_mutex);
    return m_results.find(input);
}

void ImageSourceMemo::keep(const Input &input, const QString &result)
{
    const QMutexLocker lock(&m_mutex);
    m_results.keep(input, result, costOf(input, result));
}

void ImageSourceMemo::clear()
{
    const QMutexLocker lock(&m_mutex);
    m_results.clear();
}

} // namespace Vorlet::Render
