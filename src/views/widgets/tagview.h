#pragma once

#include "tagchip.h"

namespace Vorlet::Views {

// A tag as a chip: its text in the footnote size and the secondary colour, then a remove
// symbol, on the border colour, corners rounded by 8.
class TagView final : public TagChip
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TagView)
public:
    explicit TagView(QString tag, QWidget *parent = nullptr) : TagChip(std::move(tag), parent) {}
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace Vorlet::Views
