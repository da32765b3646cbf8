#pragma once

#include <QLabel>

namespace Vorlet::Media {

// A short line over the top of a viewer's page that says what an action did (where a saved copy
// went, say), gone by itself after a few seconds. One at a time: a new notice replaces the last.
class KQMediaViewNotice final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaViewNotice)

public:
    // How long a notice stays, in milliseconds.
    static constexpr int shownMs = 4'000;

    // Shows `text` over `page`; nothing without a page.
    static KQMediaViewNotice *show(QWidget *page, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    KQMediaViewNotice(const QString &text, QWidget *page);
    void place();
};

} // namespace Vorlet::Media
