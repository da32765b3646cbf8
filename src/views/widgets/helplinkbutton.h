#pragma once

#include <QToolButton>
#include <QUrl>

namespace Vorlet::Views {

// The small round help button placed next to a setting: a click opens a fixed page in the
// default browser; the application never loads the page itself.
class HelpLinkButton final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpLinkButton)
public:
    explicit HelpLinkButton(QUrl helpLink, QWidget *parent = nullptr);

    QUrl helpLink() const { return m_helpLink; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QUrl m_helpLink;
};

} // namespace Vorlet::Views
