/*
 * Builds the image menu and carries out its two actions. Each action captures the URL by value, so
 * it works on the file the menu was made for even if the page changes meanwhile. Saving makes the
 * folder, asks freePath() for an unused name, copies and then reveals the copy; a failure comes
 * back as a Result, which the menu action turns into an alert.
 */
#include "imageoptionmenu.h"

#include "kqmediaviewnotice.h"
#include "media/tr.h"

#include <platform/debugprint.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/warningalert.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>

namespace Vorlet::Media::ImageOptionMenu {

using namespace Qt::StringLiterals;

QMenu *make(const std::optional<QUrl> &url, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (!url)
        return menu;
    const QUrl file = *url;
    menu->addAction(Tr::tr("Copy Image"), menu, [file] { copyImage(file); });
    // Guarded, so it reads null instead of dangling once the widget is destroyed.
    QPointer<QWidget> owner(parent);
    menu->addAction(Tr::tr("Save to Downloads"), menu, [file, owner] {
        const Result<QString> saved = saveToDownloads(file);
        if (!saved) {
            Views::showWarningAlert(owner, Tr::tr("Failed to Save Image"), saved.error().message);
            return;
        }
        // The file viewer may show the copy, or may not be there at all: the viewer says where
        // it went.
        KQMediaViewNotice::show(owner, Tr::tr("Saved to Downloads as \"%1\"").arg(QFileInfo(*saved).fileName()));
    });
    return menu;
}

void copyImage(const QUrl &url)
{
    // The clipboard takes ownership of this object, so it is not deleted here.
    auto *data = new QMimeData;
    data->setUrls({url});
    QApplication::clipboard()->setMimeData(data);
}

QString freePath(const QString &folder, const QString &fileName, const std::function<bool(const QString &path)> &reserved)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(fileName);
    // A dot at position 0 starts no extension: ".cover" stays whole as the base. "a.tar.gz" splits
    // into "a.tar" and "gz", so its second name is "a.tar(1).gz".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot + 1) : QString();
    for (int n = 1; QFileInfo::exists(candidate) || (reserved && reserved(candidate)); ++n)
        candidate = dir.filePath(base + u'(' + QString::number(n) + u")."_s + extension);
    return candidate;
}

Result<QString> saveToDownloads(const QUrl &url)
{
    const QString failure = u"failed to save image to downloads directory: "_s;
    // Empty when the platform knows no such folder. mkpath() also succeeds for a folder that is
    // already there.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // A Downloads folder that is missing is made, as a browser would.
    if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        debugPrint(failure + u"The Downloads folder \"%1\" does not exist."_s.arg(folder));
        return fail(ErrorCode::Io, Tr::tr("The Downloads folder \"%1\" does not exist and could not be made.")
                                       .arg(QDir::toNativeSeparators(folder)));
    }
    const QString source = url.toLocalFile();
    const QString target = freePath(folder, QFileInfo(source).fileName());
    QFile file(source);
    // QFile::copy() never overwrites: a file that took the name after freePath() looked makes the
    // copy fail.
    if (!file.copy(target)) {
        debugPrint(failure + file.errorString());
        return fail(ErrorCode::Io, Tr::tr("The image could not be copied into the Downloads folder: %1").arg(file.errorString()));
    }
    Views::DesktopOpener::revealFile(target);
    return target;
}

} // namespace Vorlet::Media::ImageOptionMenu
