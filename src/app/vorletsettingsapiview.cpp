/*
 * Builds the settings page for the local API server and keeps it in step with a view model. Edits
 * go from the controls to the model; the model's change signal leads to a full render, which
 * writes its values back into the controls. Since a render can follow each keystroke, it avoids
 * touching a field whose text already matches. The values are loaded again each time the page is
 * shown.
 */
#include "vorletsettingsapiview.h"

#include "tr.h"
#include "vorletsettingsapiviewmodel.h"

#include <api/apiruntime.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/helplinkbutton.h>
#include <views/widgets/symbolicons.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

QWidget *VorletSettingsAPIView::makeFor(Api::ApiRuntime *api)
{
    // Without a runtime there is no page: the caller gets null and must check for it.
    return api ? new VorletSettingsAPIView(&api->helper()) : nullptr;
}

// The controls are created without a parent; adding them to the layouts of this widget makes it
// their parent, and so their owner.
VorletSettingsAPIView::VorletSettingsAPIView(Api::VorletAPIHelper *helper, QWidget *parent)
    : QWidget(parent)
    , m_model(new VorletSettingsAPIViewModel(helper, this))
    , m_enabled(new QCheckBox(Tr::tr("Enable Public API")))
    , m_port(new QLineEdit)
    , m_requireAuthentication(new QCheckBox(Tr::tr("Require Authentication")))
    , m_username(new QLineEdit)
    , m_passcode(new QLineEdit)
    , m_reveal(new QToolButton)
    , m_copy(new QToolButton)
    , m_error(new QLabel)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_enabled);

    // One form, so the labels share a column.
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_port->setPlaceholderText(u"8086"_s);
    form->addRow(Tr::tr("API Server Port"), m_port);

    auto *authRow = new QHBoxLayout;
    authRow->setSpacing(4);
    // Authentication cannot be switched off: the box says so, checked and disabled.
    m_requireAuthentication->setChecked(true);
    // No signal is connected to this box, as it only informs; unlike the fields below, it is not
    // touched by render.
    m_requireAuthentication->setEnabled(false);
    authRow->addWidget(m_requireAuthentication);
    authRow->addStretch();
    authRow->addWidget(new Views::HelpLinkButton(QUrl(u"https://developer.mozilla.org/en-US/docs/Web/HTTP/Authentication#basic_authentication_scheme"_s)));
    form->addItem(new QSpacerItem(0, 10));
    form->addRow(authRow);

    m_username->setPlaceholderText(u"Vorlet"_s);
    form->addRow(Tr::tr("API Server Username"), m_username);
    auto *passcodeRow = new QHBoxLayout;
    passcodeRow->setSpacing(4);
    // Hidden from the start, before the first render decides by the model.
    m_passcode->setEchoMode(QLineEdit::Password);
    m_reveal->setAutoRaise(true);
    m_reveal->setIconSize(QSize(14, 14));
    m_copy->setAutoRaise(true);
    m_copy->setIconSize(QSize(14, 14));
    m_copy->setToolTip(Tr::tr("Copy Passcode"));
    passcodeRow->addWidget(m_passcode, 1);
    passcodeRow->addWidget(m_reveal);
    passcodeRow->addWidget(m_copy);
    form->addRow(Tr::tr("API Server Passcode"), passcodeRow);
    layout->addLayout(form);

    auto *note = new QLabel(Tr::tr("The passcode travels unencrypted over the network."));
    note->setWordWrap(true);
    QPalette secondary = note->palette();
    // Only the text colour is changed on a copy of the label's palette; the rest stays with the
    // theme.
    secondary.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    note->setPalette(secondary);
    layout->addWidget(note);
    m_error->setObjectName(u"apiError"_s);
    m_error->setWordWrap(true);
    QPalette warning = m_error->palette();
    warning.setColor(QPalette::WindowText, Views::AppPalette::errorText()); // readable on dark too
    m_error->setPalette(warning);
    layout->addWidget(m_error);
    layout->addStretch();

    // This signal also fires when render changes the box, but then it hands the model the value it
    // already has. Setting the box to its present value emits nothing, which ends the round trip.
    connect(m_enabled, &QCheckBox::toggled, m_model, &VorletSettingsAPIViewModel::setApiEnabled);
    // The fields use textEdited, which only the user's typing triggers. With textChanged, each
    // text written by render would go back to the model as if it were an edit.
    connect(m_port, &QLineEdit::textEdited, m_model, &VorletSettingsAPIViewModel::setApiPort);
    connect(m_username, &QLineEdit::textEdited, m_model, &VorletSettingsAPIViewModel::setApiUsername);
    connect(m_passcode, &QLineEdit::textEdited, m_model, &VorletSettingsAPIViewModel::setApiPasscode);
    // The click only flips the model's flag; the echo mode, icon and tooltip are all set in
    // render, so they cannot disagree.
    connect(m_reveal, &QToolButton::clicked, m_model,
            [this] { m_model->setShowingPasscode(!m_model->isShowingPasscode()); });
    // Copies from the model, not the field, so it works the same while the passcode is masked.
    connect(m_copy, &QToolButton::clicked, this, [this] { QApplication::clipboard()->setText(m_model->apiPasscode()); });
    connect(m_model, &VorletSettingsAPIViewModel::changed, this, &VorletSettingsAPIView::render);
    // The first render fills the controls and icons before any change signal arrives.
    render();
}

void VorletSettingsAPIView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loaded on showing, not just on construction, so that a page opened again picks up current
    // values.
    m_model->load();
}

// Sets a line edit's text without disturbing the cursor of the field being typed in.
static void setText(QLineEdit *field, const QString &text)
{
    // Setting even an equal text would move the cursor to the end. Someone typing in the middle of
    // "8086" would lose their place after each digit.
    if (field->text() == text)
        return;
    field->setText(text);
    if (!field->hasFocus())
        field->setCursorPosition(0); // show the start of a long value, not its clipped end
}

void VorletSettingsAPIView::render()
{
    const bool on = m_model->apiEnabled();
    m_enabled->setChecked(on);
    setText(m_port, m_model->apiPort());
    setText(m_username, m_model->apiUsername());
    setText(m_passcode, m_model->apiPasscode());
    // The error label is left out of this list, so a message stays readable while the API is off.
    for (QWidget *field : {static_cast<QWidget *>(m_port), static_cast<QWidget *>(m_username),
                           static_cast<QWidget *>(m_passcode), static_cast<QWidget *>(m_reveal),
                           static_cast<QWidget *>(m_copy)})
        field->setEnabled(on);
    const bool showing = m_model->isShowingPasscode();
    m_passcode->setEchoMode(showing ? QLineEdit::Normal : QLineEdit::Password);
    // Taken from the palette at each render, so the icons match the button text colour in use.
    const QColor ink = palette().color(QPalette::ButtonText);
    // The icon shows the present state, an open eye while the passcode is visible, whereas the
    // tooltip names what a click will do.
    m_reveal->setIcon(Views::SymbolIcons::icon(showing ? u"eye"_s : u"eye.slash"_s, ink));
    m_copy->setIcon(Views::SymbolIcons::icon(u"doc.on.clipboard"_s, ink));
    m_reveal->setToolTip(showing ? Tr::tr("Hide Passcode") : Tr::tr("Show Passcode"));
    m_error->setText(m_model->errorText());
    // Hidden when there is no error, so that the empty label takes no room in the layout.
    m_error->setVisible(!m_model->errorText().isEmpty());
}

} // namespace Vorlet::App
