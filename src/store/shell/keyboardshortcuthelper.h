#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store {

// What the menu commands act on: the writer window that is active and the own site selected in
// the sidebar. One shared instance, changed on the GUI thread only; the menus re-evaluate their
// enabled states on every change.
class KeyboardShortcutHelper final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyboardShortcutHelper)
    Q_MOC_INCLUDE(<model/myvorletmodel.h>)
    Q_PROPERTY(QObject *activeWriterWindow READ activeWriterWindow NOTIFY activeWriterWindowChanged)
    Q_PROPERTY(Vorlet::Model::MyVorletModel *activeMyVorlet READ activeMyVorlet NOTIFY activeMyVorletChanged)
public:
    // Made on first use; also brings up the published-folders store through
    // setPublishedServiceStoreProvider() when one is installed by then.
    static KeyboardShortcutHelper &shared();
    // The published-folders store's shared instance, made when the helper is made.
    static void setPublishedServiceStoreProvider(std::function<QObject *()> provider);

    explicit KeyboardShortcutHelper(QObject *parent = nullptr);

    // The writer window that is key (a writer window sets itself when it becomes key and
    // clears the field when it resigns), or nothing.
    QObject *activeWriterWindow() const { return m_activeWriterWindow; }
    void setActiveWriterWindow(QObject *window);
    // The own site selected in the sidebar, or nothing (set by the store's selection).
    Model::MyVorletModel *activeMyVorlet() const;
    void setActiveMyVorlet(Model::MyVorletModel *site);
    QObject *publishedServiceStore() const { return m_publishedServiceStore; }

Q_SIGNALS:
    void activeWriterWindowChanged();
    void activeMyVorletChanged();

private:
    QPointer<QObject> m_activeWriterWindow;
    QPointer<Model::MyVorletModel> m_activeMyVorlet;
    QPointer<QObject> m_publishedServiceStore;
};

} // namespace Vorlet::Store
