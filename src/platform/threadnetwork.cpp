/*
 * Keeps the manager in a thread-local QPointer, which turns null when the manager is deleted, so a
 * later call makes a new one instead of returning a dangling reference.
 */
#include "threadnetwork.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>

namespace Vorlet {

QNetworkAccessManager &threadNetwork()
{
    thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager;
        QThread *thread = QThread::currentThread();
        // On other threads the direct connection runs the deletion in the ending thread itself.
        if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
            manager->setParent(QCoreApplication::instance());
        else
            QObject::connect(thread, &QThread::finished, manager, [m = manager.data()] { delete m; },
                             Qt::DirectConnection);
    }
    return *manager;
}

} // namespace Vorlet
