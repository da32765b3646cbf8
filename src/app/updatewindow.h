#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Vorlet::App {

class UpdateCheck;

// The window of a check for updates: what the check is doing, with its progress and Cancel;
// then its answer: an update with Update and Later, up to date, installed, or the failure in
// words. Closing it while a step runs cancels the step.
class UpdateWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateWindow)
public:
    explicit UpdateWindow(QWidget *parent = nullptr);

    // Shows the window with `check` (and nothing of an earlier one), raised.
    void present(UpdateCheck *check);
    UpdateCheck *check() const { return m_check; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void render();
    void primaryClicked();
    void secondaryClicked();

    QPointer<UpdateCheck> m_check;
    QLabel *m_headline = nullptr;
    QLabel *m_text = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_primary = nullptr;
    QPushButton *m_secondary = nullptr;
};

} // namespace Vorlet::App
