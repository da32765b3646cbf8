#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace Vorlet::Media {

// One line of text in the secondary colour: the given text verbatim (an empty one shows an
// empty line), or "No content." without one.
class KQMediaViewPlaceholderView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaViewPlaceholderView)

public:
    explicit KQMediaViewPlaceholderView(std::optional<QString> placeholder = std::nullopt, QWidget *parent = nullptr);
    [[nodiscard]] QString text() const;

private:
    QLabel *m_label = nullptr;
};

} // namespace Vorlet::Media
