#pragma once

#include <QFrame>

class QLineEdit;
class QVBoxLayout;

namespace Vorlet::Views {
class FlowLayout;
}

namespace Vorlet::Writer {

class VorletQuickShareViewModel;

// The tag popover of the composer, 280 wide: the post's tags (a click removes one), a field to
// add a tag, and the site's previously used tags with their counts (a click adds one).
class VorletQuickShareTagEditor final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletQuickShareTagEditor)
public:
    static constexpr int popoverWidth = 280;

    explicit VorletQuickShareTagEditor(VorletQuickShareViewModel &model, QWidget *parent = nullptr);

    QLineEdit *entry() const { return m_entry; }
    // Shows the popover below `anchor`, its arrow side at the anchor's bottom edge.
    void popUp(QWidget *anchor);

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void reloadTags();
    void reloadAvailable();

    VorletQuickShareViewModel &m_model;
    Views::FlowLayout *m_tags = nullptr;
    QLineEdit *m_entry = nullptr;
    QWidget *m_availableSection = nullptr;
    QWidget *m_availableDivider = nullptr;
    Views::FlowLayout *m_available = nullptr;
};

} // namespace Vorlet::Writer
