#pragma once

#include "generations.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QUuid>

#include <optional>

namespace Vorlet::Render {

// Results of TextFilters::absoluteImageURL() kept for the life of the program, so that a render
// of a long list (a feed of every article) parses only the HTML that changed since the last
// one. An entry is found by the whole text, prefix and id, never by a digest alone, so a text
// that changed is always worked out again. The memo is bounded: it holds two generations of
// at most half of MaxCost each, and a result found in the older one moves into the newer; when
// the newer is full the older is dropped, so what no render asked for lately goes first.
class ImageSourceMemo final
{
    Q_DISABLE_COPY_MOVE(ImageSourceMemo)
public:
    // Characters of text held, counting a result only where it is not the text itself.
    static constexpr qsizetype MaxCost = 64 << 20;

    struct Input
    {
        QString html;
        QString prefix;
        QUuid articleId;
        friend bool operator==(const Input &, const Input &) = default;
    };

    static ImageSourceMemo &shared();

    // Works out, in parallel, the result of every input the memo does not hold yet.
    void prepare(const QList<Input> &inputs);
    // The result held for those arguments, if any.
    [[nodiscard]] std::optional<QString> find(const QString &html, const std::optional<QString> &prefix,
                                              const std::optional<QUuid> &articleId);
    void keep(const Input &input, const QString &result);
    void clear();

private:
    ImageSourceMemo() = default;
    static qsizetype costOf(const Input &input, const QString &result);

    QMutex m_mutex;
    Generations<Input, QString> m_results{MaxCost};
};

size_t qHash(const ImageSourceMemo::Input &input, size_t seed = 0);

} // namespace Vorlet::Render
