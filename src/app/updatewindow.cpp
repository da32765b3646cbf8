/*
 * Shows an update check in one dialog whose texts, progress bar and two buttons are rewritten from
 * the check's state each time it changes. The window keeps no state of its own: the buttons act on
 * what the check reports at the moment of the click, so label and action follow the same source.
 * It holds the check through a guarded pointer and copes with having none. Hiding the window
 * through Cancel, Escape or the close button also cancels a running step.
 */
#include "updatewindow.h"

#include "appmainwindow.h"
#include "tr.h"
#include "updatecheck.h"

#include <model/ipfsgateway.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

static Q_LOGGING_CATEGORY(lcUpdateWindow, "VorletUpdateWindow")

UpdateWindow::UpdateWindow(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"updateWindow"_s);
    const QString edition = Model::IPFSGateways::editionName();
    setWindowTitle(Tr::tr("%1 Software Update").arg(edition));
    setWindowIcon(AppMainWindow::appIcon());
    setMinimumWidth(460);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 16);
    row->setSpacing(16);
    auto *icon = new QLabel(this);
    icon->setPixmap(AppMainWindow::appIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    m_headline = new QLabel(this);
    m_headline->setObjectName(u"updateHeadline"_s);
    QFont bold = m_headline->font();
    bold.setBold(true);
    // Scaled from the font in use, so it follows the user's size: 10 points become 11.5.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_headline->setFont(bold);
    m_headline->setWordWrap(true);
    m_headline->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_headline);
    m_text = new QLabel(this);
    m_text->setObjectName(u"updateText"_s);
    m_text->setWordWrap(true);
    // The text can be an error message from elsewhere; as plain text, any markup in it is shown
    // literally.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_text);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"updateProgress"_s);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);
    column->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_secondary = new QPushButton(this);
    m_secondary->setObjectName(u"updateSecondary"_s);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(u"updatePrimary"_s);
    buttons->addWidget(m_secondary);
    buttons->addWidget(m_primary);
    column->addSpacing(8);
    column->addLayout(buttons);
    // The stretch gives the extra width to the text column, while the icon keeps its size.
    row->addLayout(column, 1);

    connect(m_primary, &QPushButton::clicked, this, &UpdateWindow::primaryClicked);
    connect(m_secondary, &QPushButton::clicked, this, &UpdateWindow::secondaryClicked);
}

void UpdateWindow::present(UpdateCheck *check)
{
    // Presenting the same check again must not connect twice, or each change would render twice.
    // For a different check, all connections from the old one to this window are cut first.
    if (m_check != check) {
        if (m_check)
            disconnect(m_check, nullptr, this, nullptr);
        m_check = check;
        if (check)
            connect(check, &UpdateCheck::changed, this, &UpdateWindow::render);
    }
    // Drawn once by hand, since the check may have changed before the window was connected and may
    // not change again.
    render();
    QDialog::show();
    raise();
    activateWindow();
}

void UpdateWindow::render()
{
    const QString edition = Model::IPFSGateways::editionName();
    using State = UpdateCheck::State;
    // Without a check the state reads as Idle, so the cases below that use the check are reached
    // only when there is one.
    const State state = m_check ? m_check->state() : State::Idle;
    const bool running = m_check && m_check->isRunning();
    m_progress->setVisible(running);
    if (running) {
        const int percentage = m_check->percentage();
        // At -1 the range is 0 to 0 and the value 0, a busy bar; at 42 the range is 0 to 100 and
        // the value 42.
        m_progress->setRange(0, percentage < 0 ? 0 : 100); // a range of 0 shows a busy bar
        m_progress->setValue(std::max(percentage, 0));
    }
    // The defaults for a finished check, a lone OK button, are restored on every pass, since the
    // last state may have left other labels. Cases that need Cancel, or Update with Later,
    // override them.
    m_secondary->setVisible(false);
    m_primary->setText(Tr::tr("&OK"));
    switch (state) {
    // Idle shares the text of the first step, as a check that has not begun is about to refresh.
    case State::Idle:
    case State::Refreshing:
        m_headline->setText(Tr::tr("Checking for updates…"));
        m_text->setText(Tr::tr("Refreshing the system's package lists."));
        m_primary->setText(Tr::tr("&Cancel"));
        break;
    case State::Looking:
        m_headline->setText(Tr::tr("Checking for updates…"));
        m_text->setText(Tr::tr("Looking for a newer version of %1.").arg(edition));
        m_primary->setText(Tr::tr("&Cancel"));
        break;
    case State::Available:
        // The two-argument form fills both places in one pass, so a "%" sequence inside a version
        // is not replaced again.
        m_headline->setText(Tr::tr("%1 %2 is available").arg(edition, m_check->availableVersion()));
        m_text->setText(Tr::tr("You have %1 %2. The update is installed by the system's package manager, which "
                               "may ask you to allow it.")
                            .arg(edition, m_check->installedVersion()));
        m_primary->setText(Tr::tr("&Update"));
        m_secondary->setText(Tr::tr("&Later"));
        m_secondary->setVisible(true);
        break;
    case State::Installing:
        m_headline->setText(Tr::tr("Installing %1 %2…").arg(edition, m_check->availableVersion()));
        m_text->setText(Tr::tr("The system's package manager is installing the update."));
        m_primary->setText(Tr::tr("&Cancel"));
        break;
    case State::Installed:
        m_headline->setText(Tr::tr("%1 %2 is installed").arg(edition, m_check->installedVersion()));
        m_text->setText(Tr::tr("Quit %1 and start it again to use the new version.").arg(edition));
        break;
    case State::UpToDate:
        m_headline->setText(Tr::tr("%1 is up to date (%2)").arg(edition, m_check->installedVersion()));
        m_text->setText(Tr::tr("There is no newer version in the system's package sources."));
        break;
    case State::Failed:
        // Both kinds of failure end in the same state; the flag tells which step to name in the
        // headline.
        m_headline->setText(m_check->failedInstalling() ? Tr::tr("The update could not be installed")
                                                        : Tr::tr("The check for updates failed"));
        m_text->setText(m_check->errorMessage());
        break;
    case State::Cancelled:
        m_headline->setText(Tr::tr("The check for updates was cancelled"));
        m_text->setText(QString());
        break;
    }
    // An empty label would still take up spacing in the column, as in the cancelled state.
    m_text->setVisible(!m_text->text().isEmpty());
    qCDebug(lcUpdateWindow).noquote() << "shows" << m_headline->text() << "|" << m_text->text();
    // Set on each render because the button's meaning changes with the state: Enter triggers
    // whatever it now says.
    m_primary->setDefault(true);
    m_primary->setFocus();
}

void UpdateWindow::primaryClicked()
{
    if (!m_check) {
        hide();
        return;
    }
    // The order of the tests matches the labels set while rendering: Cancel while a step runs,
    // Update when one is available, otherwise OK, which just closes.
    if (m_check->isRunning()) {
        m_check->cancel();
        hide();
    } else if (m_check->state() == UpdateCheck::State::Available) {
        // The window stays open here, and the change to Installing redraws it with progress.
        m_check->install();
    } else {
        hide();
    }
}

void UpdateWindow::secondaryClicked()
{
    hide(); // Later: the update stays for the next check
}

// Escape arrives here without a close event, so the running step has to be cancelled in this path
// too.
void UpdateWindow::reject()
{
    if (m_check && m_check->isRunning())
        m_check->cancel();
    QDialog::reject();
}

// The window frame's close button comes this way; a step is cancelled before the base class closes
// the dialog.
void UpdateWindow::closeEvent(QCloseEvent *event)
{
    if (m_check && m_check->isRunning())
        m_check->cancel();
    QDialog::closeEvent(event);
}

} // namespace Vorlet::App
