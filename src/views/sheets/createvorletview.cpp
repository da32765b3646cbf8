/*
 * Builds the new-site form by hand and ties it to a view model that holds its state. Edits in the
 * fields go to the model's setters, the model answers with changed(), and refresh() then brings
 * the Create button, the name's explanation and the busy bar up to date. refresh() never writes to
 * the input fields, so this round trip cannot loop. The buttons and Escape call the model too, and
 * its dismissRequested() is passed on for the owner of the sheet to close it.
 */
#include "createvorletview.h"

#include <views/widgets/apppalette.h>
#include "createvorletviewmodel.h"
#include "sheetparts.h"
#include "templatepicker.h"
#include <views/widgets/tr.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static constexpr int sheetWidth = 480;
// Shared by the captions and by the indent of the name's explanation, so that the explanation
// starts under the field and not under its caption.
static constexpr int captionWidth = 70;
static constexpr int margin = 16;

// The model is a child of this widget and dies with it; a creation under way holds its own copies
// and runs on.
CreateVorletView::CreateVorletView(Store::VorletStore &store, SiteSheetServices services, QWidget *parent)
    : QWidget(parent)
    , m_model(new CreateVorletViewModel(store, std::move(services), this))
{
    setWindowTitle(CreateVorletViewModel::title());
    setFixedWidth(sheetWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *title = new QLabel(CreateVorletViewModel::title(), this);
    QFont titleFont = title->font();
    // Scales with the desktop's font instead of fixing a size: a body text of 13 gives 15, one of
    // 10 gives about 11.5.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 15 / 13); // 15 against the 13 of the body text
    title->setFont(titleFont);
    title->setFixedHeight(34);
    title->setContentsMargins(margin, 0, margin, 2);
    column->addWidget(title);
    column->addWidget(SheetParts::divider(this));

    auto *form = new QVBoxLayout;
    form->setContentsMargins(margin, margin, margin, margin);
    form->setSpacing(15);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(SheetParts::caption(Tr::tr("Name"), captionWidth, this));
    m_name = SheetParts::field(QString(), this);
    nameRow->addWidget(m_name, 1);
    // Under the field, why Create stays disabled for the name typed.
    m_nameProblem = new QLabel(this);
    m_nameProblem->setObjectName(u"nameProblem"_s);
    // Plain text, so that a sign such as "<" in the message is shown and not read as markup.
    m_nameProblem->setTextFormat(Qt::PlainText);
    m_nameProblem->setWordWrap(true);
    QFont small = m_nameProblem->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_nameProblem->setFont(small);
    QPalette problem = m_nameProblem->palette();
    problem.setColor(QPalette::WindowText, AppPalette::secondaryText());
    m_nameProblem->setPalette(problem);
    auto *problemRow = new QHBoxLayout;
    problemRow->addSpacing(captionWidth);
    problemRow->addWidget(m_nameProblem, 1);
    auto *nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(4);
    nameColumn->addLayout(nameRow);
    nameColumn->addLayout(problemRow);
    form->addLayout(nameColumn);

    auto *aboutRow = new QHBoxLayout;
    QLabel *aboutCaption = SheetParts::caption(Tr::tr("About"), captionWidth, this);
    aboutCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    aboutRow->addWidget(aboutCaption, 0, Qt::AlignTop);
    m_about = new QPlainTextEdit(this);
    m_about->setFixedHeight(80);
    // Tab moves on to the next field instead of being typed into the description.
    m_about->setTabChangesFocus(true);
    m_about->setObjectName(u"about"_s);
    // HexArgb writes the colour as "#AARRGGBB", and replace(1, 2, ...) swaps the two alpha digits
    // after the "#": "#ff808080" becomes "#40808080", a quarter opaque. The rule selects by object
    // name, so it needs the name set above.
    m_about->setStyleSheet(u"QPlainTextEdit#about { border: 1px solid %1; border-radius: 6px; padding: 2px; }"_s.arg(
        AppPalette::secondaryText().name(QColor::HexArgb).replace(1, 2, u"40"_s)));
    aboutRow->addWidget(m_about, 1);
    form->addLayout(aboutRow);

    // Without a template choice m_template stays null, and so does what templatePicker() returns.
    if (CreateVorletViewModel::offersTemplates()) {
        auto *templateRow = new QHBoxLayout;
        templateRow->addWidget(SheetParts::caption(Tr::tr("Template"), captionWidth, this));
        m_template = new QComboBox(this);
        TemplatePicker::fill(*m_template, m_model->templateNames(),
                             [this](const QString &name) { return m_model->templateProblem(name); }, m_model->templateName());
        templateRow->addWidget(m_template, 1);
        form->addLayout(templateRow);
        // activated fires on the user's choice and not when code changes the index, so filling the
        // picker does not write back to the model.
        connect(m_template, &QComboBox::activated, this,
                [this](int index) { m_model->setTemplateName(TemplatePicker::nameAt(*m_template, index)); });
    }
    form->addStretch(1);
    column->addLayout(form, 1);
    column->addWidget(SheetParts::divider(this));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(margin, margin, margin, margin);
    m_cancel = SheetParts::button(Tr::tr("Cancel"), this);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_progress = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator: the creation reports no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(40, 10);
    buttons->addSpacing(4);
    buttons->addWidget(m_progress);
    buttons->addSpacing(4);
    m_create = SheetParts::button(Tr::tr("Create"), this);
    buttons->addWidget(m_create);
    column->addLayout(buttons);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The window context lets Escape work whichever field of the sheet has the focus.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, m_model, &CreateVorletViewModel::cancel);
    connect(m_cancel, &QPushButton::clicked, m_model, &CreateVorletViewModel::cancel);
    connect(m_create, &QPushButton::clicked, m_model, &CreateVorletViewModel::create);
    connect(m_name, &QLineEdit::textChanged, m_model, &CreateVorletViewModel::setName);
    // This signal carries no text, unlike the line edit's, so the handler reads it from the field.
    connect(m_about, &QPlainTextEdit::textChanged, this, [this] { m_model->setAbout(m_about->toPlainText()); });
    connect(m_model, &CreateVorletViewModel::changed, this, &CreateVorletView::refresh);
    connect(m_model, &CreateVorletViewModel::dismissRequested, this, &CreateVorletView::dismissRequested);
    // No changed() has come yet, so this sets the first state: with an empty name Create is
    // disabled, and the bar is hidden.
    refresh();
}

void CreateVorletView::refresh()
{
    m_create->setEnabled(m_model->canCreate());
    m_nameProblem->setText(m_model->nameProblem());
    // Hidden when there is nothing to explain, so the label takes no room; the empty text also
    // clears the button's tooltip below.
    m_nameProblem->setVisible(!m_model->nameProblem().isEmpty());
    m_create->setToolTip(m_model->nameProblem());
    m_progress->setVisible(m_model->isCreating());
}

} // namespace Vorlet::Views
