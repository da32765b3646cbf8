#pragma once

#include "sidebarservices.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QMenu;
class QWidget;

namespace Vorlet::Model {
class MyArticleModel;
}

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

// The context menu of a post in the grid: its items for the post as it is, and what each one
// does (edit, pin, settings, files on IPFS, links, share, the edition's export, delete).
class MyArticleGridMenu final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyArticleGridMenu)
public:
    enum class Action {
        Separator,
        Edit,
        Pin,
        Unpin,
        Settings,
        ViewOnIPFS,
        CopyShareableLink,
        OpenShareableLink,
        TestInBrowser,
        Share,
        ExportPost, // a submenu
        SaveAsPostDataFile,
        Delete,
    };
    struct Entry
    {
        Action action = Action::Separator;
        QString text;
        QUrl url; // the file on IPFS
        QList<Entry> submenu;
    };

    MyArticleGridMenu(Model::MyArticleModel *article, Store::VorletStore &store, SidebarServices &services,
                      QObject *parent = nullptr);

    QList<Entry> entries() const;
    void fill(QMenu *menu, QWidget *anchor);
    void run(const Entry &entry, QWidget *anchor);

    // Pins (or unpins) the post: its record, its site's order, record and pages, then the
    // selection. A failed record write puts the old state back and raises the store's alert.
    QCoro::Task<Result<>> setPinned(bool pinned);
    // Deletes the post after the user agreed: off the list first, then the site saved, its
    // pages rendered and published.
    void deletePost();
    // What "Share" offers: the post's address, or the public gateway when it has none.
    QUrl shareAddress() const;

private:
    QPointer<Model::MyArticleModel> m_article;
    Store::VorletStore &m_store;
    SidebarServices &m_services;
};

} // namespace Vorlet::Views
