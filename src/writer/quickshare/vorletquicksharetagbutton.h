#pragma once

#include <QAbstractButton>
#include <QPointer>

namespace Vorlet::Writer {

class VorletQuickShareTagEditor;
class VorletQuickShareViewModel;

// The tag button at the end of the composer's title row: a tag symbol and, with tags, their
// number; the tooltip names them. A press opens or closes the tag popover.
class VorletQuickShareTagButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletQuickShareTagButton)
public:
    explicit VorletQuickShareTagButton(VorletQuickShareViewModel &model, QWidget *parent = nullptr);

    // The popover is open (the composer's "updatingTags").
    bool isUpdatingTags() const;
    VorletQuickShareTagEditor *editor() const;
    QString countText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void toggleEditor();
    void tagsChanged();

    VorletQuickShareViewModel &m_model;
    QPointer<VorletQuickShareTagEditor> m_editor;
};

} // namespace Vorlet::Writer
