#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

namespace Vorlet::Media {

// A file the viewer cannot show: its icon, its name and a link that shows it in the file
// viewer (the link's tooltip is the file's address).
class KQMediaViewUnsupportedView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaViewUnsupportedView)

public:
    explicit KQMediaViewUnsupportedView(const QUrl &fileURL, QWidget *parent = nullptr);
    [[nodiscard]] QUrl fileURL() const { return m_fileURL; }
    [[nodiscard]] QPushButton *revealButton() const { return m_reveal; }
    // The desktop's icon for the file's type; a null icon when it has none.
    [[nodiscard]] static QIcon fileIcon(const QUrl &fileURL);

private:
    QUrl m_fileURL;
    QPushButton *m_reveal = nullptr;
};

} // namespace Vorlet::Media
