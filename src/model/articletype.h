#pragma once

#include <QList>

#include <optional>

namespace Vorlet::Model {

// The kind of an own article; stored as its raw integer. Only blog posts are listed in the
// public site document.
enum class ArticleType {
    Blog = 0,
    Page = 1,
};

inline QList<ArticleType> allArticleTypes()
{
    return {ArticleType::Blog, ArticleType::Page};
}

inline std::optional<ArticleType> articleTypeFromRaw(qint64 raw)
{
    if (raw == 0 || raw == 1)
        return ArticleType(raw);
    return std::nullopt;
}

constexpr int rawValue(ArticleType type)
{
    return int(type);
}

} // namespace Vorlet::Model
