/*
 * Picks the postable files out of dropped data and starts a quick post from a file list, with
 * failure shown in a message box.
 */
#include "shellservices.h"

#include "tr.h"

#include <store/vorletstore.h>
#include <writer/droppedfiles.h>

#include <QMessageBox>
#include <QMimeData>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

QList<QUrl> postFilesIn(const QMimeData *data)
{
    return Writer::DroppedFiles::postFiles(data);
}

void startQuickPost(ShellServices &services, Store::VorletStore &store, const QList<QUrl> &files, QWidget *window)
{
    // The sharing flag is raised only once preparation has succeeded.
    const Result<> prepared = services.prepareQuickShare(files);
    if (prepared) {
        store.setIsQuickSharing(true);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, Tr::tr("Failed to Create Post"), Tr::tr("Failed to Create Post"),
                                QMessageBox::NoButton, window);
    box->setInformativeText(prepared.error().message);
    box->addButton(Tr::tr("OK"), QMessageBox::AcceptRole);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once, so the box outlives this call and must delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace Vorlet::App
