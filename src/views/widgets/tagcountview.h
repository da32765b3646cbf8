#pragma once

#include "tagchip.h"

namespace Vorlet::Views {

// A tag with the number of posts that carry it: the text, then the number on a small circle,
// on the border colour, corners rounded by 8.
class TagCountView final : public TagChip
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TagCountView)
public:
    TagCountView(QString tag, qint64 count, QWidget *parent = nullptr) : TagChip(std::move(tag), parent), m_count(count) {}

    qint64 count() const { return m_count; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_count;
};

} // namespace Vorlet::Views
