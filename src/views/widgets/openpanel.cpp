/*
 * Asks for paths through one modal file dialog set up from a request, or through a replacement
 * function when one is installed. run() looks at that function first, so no dialog is built while
 * it is set. The function lives in one static shared by the whole program and stays until
 * setResponder() replaces it.
 */
#include "openpanel.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace Vorlet::Views::OpenPanel {

static Responder &responder()
{
    static Responder current;
    return current;
}

void setResponder(Responder answer)
{
    responder() = std::move(answer);
}

QStringList run(QWidget *parent, const OpenPanelRequest &request)
{
    if (responder())
        return responder()(request);
    QFileDialog panel(parent, request.message);
    panel.setLabelText(QFileDialog::Accept, request.prompt);
    panel.setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    if (request.folders || !request.packageEndings.isEmpty()) {
        // Packages are folders: the panel lists folders and takes the one selected.
        panel.setFileMode(QFileDialog::Directory);
        // The views changed below exist only in Qt's own dialog, so this option has to be set
        // before findChildren() looks for them.
        panel.setOption(QFileDialog::DontUseNativeDialog);
        panel.setOption(QFileDialog::ShowDirsOnly);
        if (!request.folders)
            panel.setOption(QFileDialog::ReadOnly); // no new folder for an import
        if (request.multiple) {
            // QFileDialog has no file mode for several folders, so the views' selection mode is
            // widened directly.
            for (QAbstractItemView *view : panel.findChildren<QAbstractItemView *>())
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    } else {
        panel.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!request.nameFilters.isEmpty())
            panel.setNameFilters(request.nameFilters);
    }
    if (!request.note.isEmpty()) {
        // The desktop's own panel takes no extra text: ours does, below its file list.
        panel.setOption(QFileDialog::DontUseNativeDialog);
        auto *note = new QLabel(request.note, &panel);
        note->setObjectName(u"openPanelNote"_s);
        note->setWordWrap(true);
        // rowCount() is the first row past those in use, so the note gets a row of its own across
        // all columns.
        if (auto *grid = qobject_cast<QGridLayout *>(panel.layout()))
            grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (panel.exec() != QDialog::Accepted)
        return {};
    QStringList chosen = panel.selectedFiles();
    if (!request.multiple && chosen.size() > 1)
        chosen = chosen.mid(0, 1);
    return chosen;
}

} // namespace Vorlet::Views::OpenPanel
