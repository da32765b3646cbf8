/*
 * Defines the star marks and their conversion to and from the stored integers.
 */
#pragma once

#include <QList>

#include <optional>

namespace Vorlet::Model {

// Which star mark an article carries; stored as its raw integer.
enum class ArticleStarType {
    // Records hold these numbers, so existing ones must stay; a new mark continues the run without
    // a gap, and the 7 in both functions below rises with it.
    Star = 0,
    Done = 1,
    Sparkles = 2,
    Heart = 3,
    Question = 4,
    Paperplane = 5,
    Todo = 6,
    Plan = 7,
};

inline QList<ArticleStarType> allArticleStarTypes()
{
    QList<ArticleStarType> all;
    for (int raw = 0; raw <= 7; ++raw)
        all.append(ArticleStarType(raw));
    return all;
}

inline std::optional<ArticleStarType> articleStarTypeFromRaw(qint64 raw)
{
    if (raw >= 0 && raw <= 7)
        return ArticleStarType(raw);
    return std::nullopt;
}

constexpr int rawValue(ArticleStarType type)
{
    return int(type);
}

} // namespace Vorlet::Model
