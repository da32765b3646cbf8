/*
 * Declares the new-site sheet, a widget that owns its view model and gives access to its controls,
 * while the window around it is left to whoever handles dismissRequested().
 */
#pragma once

#include "sitesheetservices.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

class CreateVorletViewModel;

// The new-site sheet: name, description and (outside the edition) template; Create makes,
// lists, selects, saves and renders the site. 480 points wide.
class CreateVorletView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CreateVorletView)
public:
    // The services are taken by value and moved into the model; the store is passed by reference
    // and stays its owner's.
    CreateVorletView(Store::VorletStore &store, SiteSheetServices services, QWidget *parent = nullptr);

    CreateVorletViewModel &model() { return *m_model; }
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *aboutField() const { return m_about; }
    QComboBox *templatePicker() const { return m_template; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void dismissRequested();

private:
    // Copies the model's state into the controls; runs on each changed() and once at the end of
    // construction.
    void refresh();

    CreateVorletViewModel *m_model;
    QLineEdit *m_name = nullptr;
    QLabel *m_nameProblem = nullptr;
    QPlainTextEdit *m_about = nullptr;
    // Stays null when no templates are offered, so check templatePicker() before use.
    QComboBox *m_template = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_create = nullptr;
};

} // namespace Vorlet::Views
