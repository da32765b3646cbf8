#include "imagesourcememo.h"

#include "textfilters.h"

#include <platform/poolmap.h>

namespace Vorlet::Render {

static thread_local const ImageSourceMemo *active = nullptr;

size_t qHash(const ImageSourceMemo::Input &input, size_t seed)
{
    return qHashMulti(seed, input.html, input.prefix, input.articleId);
}

ImageSourceMemo::ImageSourceMemo(const QList<Input> &inputs)
{
    const QList<QString> results = PoolWork::blockingMapped(inputs, [](const Input &input) {
        return TextFilters::absoluteImageURL(input.html, input.prefix, input.articleId);
    });
    m_results.reserve(inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i)
        m_results.insert(inputs.at(i), results.at(i));
    m_previous = active;
    active = this;
}

ImageSourceMemo::~ImageSourceMemo()
{
    active = m_previous;
}

std::optional<QString> ImageSourceMemo::find(const QString &html, const std::optional<QString> &prefix,
                                             const std::optional<QUuid> &articleId)
{
    if (!active || !prefix || !articleId)
        return std::nullopt;
    const auto found = active->m_results.constFind(Input{html, *prefix, *articleId});
    if (found == active->m_results.cend())
        return std::nullopt;
    return *found;
}

} // namespace Vorlet::Render
