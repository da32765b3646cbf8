#pragma once

#include <QLabel>

namespace Vorlet::Views {

// A one-line label for a text that may be longer than its room (a site's name, an IPNS name, a
// CID): it shows as much as fits, with an ellipsis where the rest is left out, at every width it
// is given, and the whole text in its tooltip while it is shortened. It never asks for the
// width of the whole text.
class ElidedLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }
    bool isElided() const { return text() != m_fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_fullText;
    Qt::TextElideMode m_mode;
};

} // namespace Vorlet::Views
