#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Views {

// A row of a site's avatar (24 by 24, rounded, or its initials on the site's gradient)
// followed by a title, the site's name unless one is given. Follows the site's changes.
class MyVorletLabelView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyVorletLabelView)
public:
    explicit MyVorletLabelView(Model::MyVorletModel *site, QString title = {}, QWidget *parent = nullptr);

    QString text() const;

    // The site's avatar at `side` pixels: its picture, else its initials on its gradient, in a
    // rounded square with a thin border.
    static QPixmap avatarPixmap(const Model::MyVorletModel &site, int side, qreal devicePixelRatio = 1);

private:
    void refresh();

    QPointer<Model::MyVorletModel> m_site;
    QString m_title;
    QLabel *m_avatar = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace Vorlet::Views
