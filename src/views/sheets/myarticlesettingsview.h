#pragma once

#include "sitesheetservices.h"

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QHBoxLayout;
class QLineEdit;

namespace Vorlet::Model {
class MyArticleModel;
}

namespace Vorlet::Views {

class MyArticleSettingsViewModel;
class TabbedSheetFrame;

// The article settings sheet, 520 points wide: title, slug, external link, type, tags and the
// site navigation. OK checks the slug, writes the copies and closes; the save follows.
class MyArticleSettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyArticleSettingsView)
public:
    MyArticleSettingsView(Model::MyArticleModel &article, SiteSheetServices services, QWidget *parent = nullptr);

    MyArticleSettingsViewModel &model() { return *m_model; }
    TabbedSheetFrame *frame() const { return m_frame; }
    template<typename T>
    T *control(const QString &field) const { return findChild<T *>(field); }
    // The chips of the tags, in their order.
    QList<QWidget *> tagChips() const;

    // OK: the slug alert (window-modal, the sheet stays) or the save.
    void ok();

Q_SIGNALS:
    void dismissRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTags();
    // The chips' lines take the height they need at the width they have.
    void fitChips();

    MyArticleSettingsViewModel *m_model;
    TabbedSheetFrame *m_frame;
    QWidget *m_chips = nullptr;
    QLineEdit *m_newTag = nullptr;
};

} // namespace Vorlet::Views
