/*
 * Builds a four-button warning on the stack, blocks in its own event loop until the user answers,
 * and turns the clicked button into a choice for the caller to act on.
 */
#include "libraryunavailablealert.h"

#include "tr.h"

#include <model/urlutils.h>

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace Vorlet::App::LibraryUnavailableAlert {

using Choice = LibraryLocation::UnavailableChoice;

Choice ask(QWidget *parent, const QString &chosenFolder)
{
    // The library is a subfolder of the chosen folder, so for "/media/disk" the text names
    // "/media/disk/Vorlet".
    QMessageBox box(QMessageBox::Warning, Tr::tr("Library Not Available"),
                    Tr::tr("The library at \"%1\" cannot be reached.")
                        .arg(QDir::toNativeSeparators(chosenFolder + u"/Vorlet"_s)),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QString::fromLatin1(objectName));
    box.setInformativeText(
        Tr::tr("Its disk may not be connected. Connect it and try again, or choose where the library is. "
               "The default library in \"%1\" is a different library: what you write there stays there.")
            .arg(QDir::toNativeSeparators(Model::URLUtils::defaultLibraryPath())));
    QPushButton *tryAgain = box.addButton(Tr::tr("Try Again"), QMessageBox::AcceptRole);
    QPushButton *choose = box.addButton(Tr::tr("Choose..."), QMessageBox::ActionRole);
    QPushButton *useDefault = box.addButton(Tr::tr("Use Default Library"), QMessageBox::DestructiveRole);
    QPushButton *quit = box.addButton(Tr::tr("Quit"), QMessageBox::RejectRole);
    box.setDefaultButton(tryAgain);
    // Without this line Qt would take the single button with RejectRole for Escape and the
    // window's close button, and closing the alert would quit.
    box.setEscapeButton(tryAgain);
    if (parent)
        box.setWindowModality(Qt::WindowModal);
    box.exec();
    const QAbstractButton *clicked = box.clickedButton();
    if (clicked == choose)
        return Choice::Choose;
    if (clicked == useDefault)
        return Choice::UseDefault;
    if (clicked == quit)
        return Choice::Quit;
    // Reached for "Try Again" and for a closed box, so the answer that changes nothing is the
    // fallback.
    return Choice::TryAgain;
}

} // namespace Vorlet::App::LibraryUnavailableAlert
