/*
 * Holds the active writer window and the selected own site in guarded pointers and signals each
 * real change; setting the same value again does nothing. The one shared instance also asks an
 * installed provider for a further store as it is made.
 */
#include "keyboardshortcuthelper.h"

#include <model/myvorletmodel.h>

#include <QCoreApplication>

namespace Vorlet::Store {

static std::function<QObject *()> &publishedServiceStoreProvider()
{
    static std::function<QObject *()> provider;
    return provider;
}

// Has effect only before the first shared() call, since the provider is asked once, there.
void KeyboardShortcutHelper::setPublishedServiceStoreProvider(std::function<QObject *()> provider)
{
    publishedServiceStoreProvider() = std::move(provider);
}

KeyboardShortcutHelper &KeyboardShortcutHelper::shared()
{
    static KeyboardShortcutHelper *instance = [] {
        auto *helper = new KeyboardShortcutHelper(QCoreApplication::instance());
        if (const auto &provider = publishedServiceStoreProvider())
            helper->m_publishedServiceStore = provider();
        return helper;
    }();
    return *instance;
}

KeyboardShortcutHelper::KeyboardShortcutHelper(QObject *parent)
    : QObject(parent)
{
}

// The old window is disconnected so that its later end signals nothing. When the current one is
// destroyed, the QPointer is already cleared as destroyed() is emitted, so listeners read null.
void KeyboardShortcutHelper::setActiveWriterWindow(QObject *window)
{
    if (m_activeWriterWindow == window)
        return;
    if (m_activeWriterWindow)
        disconnect(m_activeWriterWindow, &QObject::destroyed, this, nullptr);
    m_activeWriterWindow = window;
    // A window that closes for good no longer counts.
    if (window)
        connect(window, &QObject::destroyed, this, [this] { Q_EMIT activeWriterWindowChanged(); });
    Q_EMIT activeWriterWindowChanged();
}

Model::MyVorletModel *KeyboardShortcutHelper::activeMyVorlet() const
{
    return m_activeMyVorlet;
}

void KeyboardShortcutHelper::setActiveMyVorlet(Model::MyVorletModel *site)
{
    if (m_activeMyVorlet == site)
        return;
    m_activeMyVorlet = site;
    Q_EMIT activeMyVorletChanged();
}

} // namespace Vorlet::Store
