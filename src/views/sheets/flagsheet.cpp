/*
 * Keeps one dialog in step with a boolean flag. When the flag rises, flagChanged() builds a dialog
 * around fresh content and opens it without blocking; when the flag falls, it rejects the dialog,
 * and any other way of closing lowers the flag in turn. The guarded m_dialog tells whether a sheet
 * is already up.
 */
#include "flagsheet.h"

#include <views/widgets/windowframe.h>

#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace Vorlet::Views {

void FlagSheet::flagChanged()
{
    const bool raised = m_binding.get();
    if (!raised) {
        if (m_dialog)
            m_dialog->reject();
        return;
    }
    if (m_dialog)
        return;
    auto *dialog = new QDialog(m_window);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (QWidget *content = m_binding.makeContent ? m_binding.makeContent() : nullptr) {
        layout->addWidget(content);
        // A sheet is as large as its content asks, but never higher than its screen's room.
        if (const QScreen *screen = m_window ? m_window->screen() : nullptr) {
            const QMargins frame = WindowFrame::expectedFrame();
            const int room = screen->availableGeometry().height() - frame.top() - frame.bottom();
            // With 1040 of screen height and a 30 high frame the limit is 1010. Content whose
            // minimum is 1100 still gets 1100, and a lower maximum of its own is kept.
            content->setMaximumHeight(
                std::min(content->maximumHeight(), std::max(content->minimumSizeHint().height(), room)));
        }
        dialog->setWindowTitle(content->windowTitle());
        // The content is known only as a QWidget, so its signal is looked up by name and connected
        // by string.
        if (content->metaObject()->indexOfSignal("dismissRequested()") >= 0)
            connect(content, SIGNAL(dismissRequested()), dialog, SLOT(reject()));
    } else {
        dialog->setMinimumSize(320, 120);
    }
    connect(dialog, &QDialog::finished, this, [this] {
        // When the falling flag closed the dialog it is already false and is not set again.
        if (m_binding.get())
            m_binding.set(false);
    });
    m_dialog = dialog;
    dialog->open();
}

} // namespace Vorlet::Views
