#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace Vorlet::Views {
class AvatarView;
}

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Views {

// A row of a site's avatar (a 24-point circle: its picture, or its initials on the site's
// gradient) followed by a title, the site's name unless one is given. Follows the site's changes.
class MyVorletLabelView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyVorletLabelView)
public:
    explicit MyVorletLabelView(Model::MyVorletModel *site, QString title = {}, QWidget *parent = nullptr);

    QString text() const;
    AvatarView *avatar() const { return m_avatar; }

private:
    void refresh();

    QPointer<Model::MyVorletModel> m_site;
    QString m_title;
    AvatarView *m_avatar = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace Vorlet::Views
