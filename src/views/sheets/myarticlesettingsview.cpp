/*
 * Builds a one-page form for an article and binds it to a view model. The text fields, radio
 * buttons and check box start from view model values and write changes straight back to it, so the
 * article itself stays untouched until OK. The tag chips go the other way: the view model changes
 * the tags, signals it, and the chips are thrown away and rebuilt. OK asks the view model to save,
 * and a refused slug brings up an alert.
 */
#include "myarticlesettingsview.h"

#include <views/widgets/flowlayout.h>
#include "myarticlesettingsviewmodel.h"
#include "sheetparts.h"
#include "tabbedsheetframe.h"
#include <views/widgets/tr.h>
#include <views/widgets/warningalert.h>
#include <views/widgets/usertext.h>

#include <model/myvorletmodel.h>

#include <QButtonGroup>
#include <QEvent>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static constexpr int sheetWidth = 520;
static constexpr int captionWidth = 120;


MyArticleSettingsView::MyArticleSettingsView(Model::MyArticleModel &article, SiteSheetServices services, QWidget *parent)
    : QWidget(parent)
    , m_model(new MyArticleSettingsViewModel(article, std::move(services), this))
    , m_frame(new TabbedSheetFrame(article.vorlet(), sheetWidth, this))
{
    setWindowTitle(Tr::tr("Post Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
    QWidget *page = m_frame->addPage(Tr::tr("Basic"), u"basic"_s);
    // Binds a line edit to one text member of the view model. The binding runs one way, from the
    // edit to the member, so code that changes the member later must update the edit itself, as
    // addTag does. The object name is what control() searches for.
    const auto field = [this](const QString &name, QString MyArticleSettingsViewModel::*value) {
        QLineEdit *edit = SheetParts::field(m_model->*value, this);
        edit->setObjectName(name);
        connect(edit, &QLineEdit::textChanged, this, [this, value](const QString &text) { m_model->*value = text; });
        return edit;
    };
    TabbedSheetFrame::addRow(page, Tr::tr("Title"), field(u"title"_s, &MyArticleSettingsViewModel::title), captionWidth);
    TabbedSheetFrame::addRow(page, Tr::tr("Slug"), field(u"slug"_s, &MyArticleSettingsViewModel::slug), captionWidth);
    TabbedSheetFrame::addIndentedRow(page, SheetParts::footnote(Tr::tr(qPrintable(MyArticleSettingsViewModel::slugRequirement)), page), 130);
    TabbedSheetFrame::addRow(page, Tr::tr("External Link"),
                             field(u"externalLink"_s, &MyArticleSettingsViewModel::externalLink), captionWidth);
    TabbedSheetFrame::addIndentedRow(page, SheetParts::footnote(Tr::tr(qPrintable(MyArticleSettingsViewModel::externalLinkHelp)), page), 130);

    auto *types = new QWidget(page);
    auto *typeColumn = new QVBoxLayout(types);
    typeColumn->setContentsMargins(0, 0, 0, 0);
    auto *group = new QButtonGroup(types);
    auto *blog = new QRadioButton(Tr::tr("Blog"), types);
    blog->setObjectName(u"typeBlog"_s);
    auto *pageType = new QRadioButton(Tr::tr("Page"), types);
    pageType->setObjectName(u"typePage"_s);
    group->addButton(blog, int(Model::ArticleType::Blog));
    group->addButton(pageType, int(Model::ArticleType::Page));
    (m_model->articleType == Model::ArticleType::Page ? pageType : blog)->setChecked(true);
    typeColumn->addWidget(blog);
    typeColumn->addWidget(pageType);
    types->setMinimumHeight(types->sizeHint().height());
    // The ids are the enum's own values, so a clicked id casts straight back. idClicked reports
    // clicks, not setChecked, so the initial choice writes nothing.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { m_model->articleType = Model::ArticleType(id); });
    TabbedSheetFrame::addRow(page, Tr::tr("Type"), types, captionWidth - 5, true);
    TabbedSheetFrame::addIndentedRow(
        page,
        SheetParts::footnote(Tr::tr("Articles of the Page type are not listed on the blog index page, nor are they "
                                    "included in the RSS feed."),
                             page),
        125);
    TabbedSheetFrame::addWidgetRow(page, SheetParts::divider(page));

    m_chips = new QWidget(page);
    m_chips->setObjectName(u"tags"_s);
    // Many tags wrap onto further lines instead of widening the sheet.
    auto *chipRow = new FlowLayout(m_chips, 2, 4);
    chipRow->setContentsMargins(0, 0, 0, 0);
    TabbedSheetFrame::addRow(page, Tr::tr("Tags"), m_chips, captionWidth, true);
    // A new width can change how many lines the chips need, so eventFilter watches this row for
    // resizes.
    m_chips->installEventFilter(this);
    auto *adding = new QWidget(page);
    auto *addRow = new QHBoxLayout(adding);
    addRow->setContentsMargins(0, 0, 0, 0);
    m_newTag = field(u"newTag"_s, &MyArticleSettingsViewModel::newTag);
    auto *add = SheetParts::button(Tr::tr("Add"), adding);
    add->setObjectName(u"addTag"_s);
    addRow->addWidget(m_newTag, 1);
    addRow->addWidget(add);
    // An added tag empties the field, a refusal with a reason shows it, and a failure without one
    // passes silently. The view model clears only its own newTag, so the edit has to be cleared
    // here.
    const auto addTag = [this] {
        QString refusal;
        if (m_model->addNewTag(&refusal))
            m_newTag->clear();
        else if (!refusal.isEmpty())
            showWarningAlert(window(), Tr::tr("Tag Not Added"), refusal);
    };
    connect(m_newTag, &QLineEdit::returnPressed, this, addTag);
    connect(add, &QPushButton::clicked, this, addTag);
    TabbedSheetFrame::addRow(page, Tr::tr("Add a Tag"), adding, captionWidth);
    TabbedSheetFrame::addWidgetRow(page, SheetParts::divider(page));

    auto *navigation = new QCheckBox(Tr::tr("Include in Site Navigation"), page);
    navigation->setObjectName(u"isIncludedInNavigation"_s);
    navigation->setChecked(m_model->isIncludedInNavigation);
    connect(navigation, &QCheckBox::toggled, this, [this](bool on) { m_model->isIncludedInNavigation = on; });
    TabbedSheetFrame::addIndentedRow(page, navigation, 130);
    QLineEdit *weight = field(u"navigationWeight"_s, &MyArticleSettingsViewModel::navigationWeight);
    weight->setPlaceholderText(Tr::tr("Please enter an integer"));
    TabbedSheetFrame::addRow(page, Tr::tr("Navigation Weight"), weight, captionWidth);
    TabbedSheetFrame::addIndentedRow(
        page,
        SheetParts::footnote(
            Tr::tr("Please input an integer for sorting, entries with smaller numbers will be ranked first."), page),
        125);

    connect(m_model, &MyArticleSettingsViewModel::tagsChanged, this, &MyArticleSettingsView::showTags);
    connect(m_model, &MyArticleSettingsViewModel::dismissRequested, this, &MyArticleSettingsView::dismissRequested);
    connect(m_frame, &TabbedSheetFrame::cancelRequested, this, &MyArticleSettingsView::dismissRequested);
    connect(m_frame, &TabbedSheetFrame::okRequested, this, &MyArticleSettingsView::ok);
    // The view model signals only later changes of the tags, so the first chips are put in by a
    // direct call.
    showTags();
}

QList<QWidget *> MyArticleSettingsView::tagChips() const
{
    return m_chips->findChildren<QWidget *>(u"tagChip"_s, Qt::FindDirectChildrenOnly);
}

void MyArticleSettingsView::showTags()
{
    QLayout *row = m_chips->layout();
    // takeAt only detaches an item from the layout, so the chip and its item are deleted
    // separately. The loop ends when takeAt returns null on the empty row.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &text : m_model->sortedTagTexts()) {
        auto *chip = new QToolButton(m_chips);
        chip->setObjectName(u"tagChip"_s);
        chip->setText(UserText::forAction(text) + u"  ×"_s);
        chip->setToolTip(Tr::tr("Remove the tag"));
        chip->setStyleSheet(u"QToolButton#tagChip { border: none; border-radius: 8px; padding: 4px 8px;"
                            " background: palette(midlight); }"_s);
        // The lambda keeps the plain tag text, not the button's caption with the × added, because
        // removeTag derives the tag's key from it.
        connect(chip, &QToolButton::clicked, this, [this, text] { m_model->removeTag(text); });
        row->addWidget(chip);
    }
    // Adding or removing a chip need not resize the row, so the event filter alone could miss the
    // new height.
    fitChips();
}

// Sets the row's minimum height from the flow layout's height at the current width. Until the row
// has a real width, the estimate is 520 - 120 - 100 = 300.
void MyArticleSettingsView::fitChips()
{
    // Before the first layout the row's width is about what the sheet leaves beside the caption.
    const int width = m_chips->testAttribute(Qt::WA_Resized) || m_chips->isVisible() ? m_chips->width()
                                                                                       : sheetWidth - captionWidth - 100;
    const int needed = m_chips->layout()->heightForWidth(width);
    // Zero or less leaves the earlier minimum alone. An equal height is not set again, since a new
    // minimum can resize the row and lead back here through eventFilter.
    if (needed > 0 && m_chips->minimumHeight() != needed)
        m_chips->setMinimumHeight(needed);
}

bool MyArticleSettingsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_chips && event->type() == QEvent::Resize)
        fitChips();
    // The resize is passed on, not swallowed, so the row still handles it.
    return QWidget::eventFilter(watched, event);
}

void MyArticleSettingsView::ok()
{
    QString problem;
    // False comes only from a refused slug, which is why the alert speaks of nothing else;
    // failures of the later save are reported by saveAfterOk.
    if (m_model->save(&problem))
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, MyArticleSettingsViewModel::slugIssueTitle,
                                Tr::tr("Article Slug Issue"), QMessageBox::NoButton, this);
    box->setInformativeText(problem);
    box->addButton(Tr::tr("OK"), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the box lives on the heap and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(u"slugAlert"_s);
    box->open();
}

} // namespace Vorlet::Views
