#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

namespace Vorlet::Render {

// Results of TextFilters::absoluteImageURL() worked out ahead of a render, on several threads,
// so that one render of a long list (a feed of every article) need not parse each article's
// HTML itself. While a memo lives on a thread, absoluteImageURL() on that thread gives the
// result it holds for the same text, prefix and id, and works out any other itself.
class ImageSourceMemo final
{
    Q_DISABLE_COPY_MOVE(ImageSourceMemo)
public:
    struct Input
    {
        QString html;
        QString prefix;
        QUuid articleId;
        friend bool operator==(const Input &, const Input &) = default;
    };

    // Works out every input's result, in parallel, and puts the memo in place on this thread.
    explicit ImageSourceMemo(const QList<Input> &inputs);
    ~ImageSourceMemo();

    // The result held on this thread for those arguments, if any.
    [[nodiscard]] static std::optional<QString> find(const QString &html, const std::optional<QString> &prefix,
                                                     const std::optional<QUuid> &articleId);

private:
    QHash<Input, QString> m_results;
    const ImageSourceMemo *m_previous = nullptr;
};

size_t qHash(const ImageSourceMemo::Input &input, size_t seed = 0);

} // namespace Vorlet::Render
