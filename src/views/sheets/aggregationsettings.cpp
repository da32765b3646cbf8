/*
 * Shows a site's aggregation settings in a form and hands them back on request. The constructor
 * fills the text box and the check box from an AggregationSettingsEdit; accept builds a new edit
 * from the two widgets and applies it to the site, while aggregateNow starts a run without reading
 * them. Both paths, like Cancel and Escape, end in dismissRequested: the widget does not close
 * itself, so whoever shows it has to act on that signal. The site is held by a QPointer, and once
 * it is gone both buttons only dismiss.
 */
#include "aggregationsettings.h"

#include <views/widgets/apppalette.h>
#include <views/widgets/myvorletlabelview.h>
#include <views/widgets/tr.h>

#include <aggregation/aggregationsettingsedit.h>
#include <model/myvorletmodel.h>
#include <store/vorletstore.h>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static QLabel *helpText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    // Scaled from the label's own font, so help text follows the application's size: 10 points
    // become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppPalette::secondaryText());
    label->setPalette(palette);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

static QPushButton *button(const QString &text, QWidget *parent)
{
    auto *pushButton = new QPushButton(text, parent);
    // A floor of 74 pixels keeps short labels from making tiny buttons: a hint of 60 gives 74, a
    // hint of 110 stays 110.
    pushButton->setMinimumWidth(qMax(pushButton->sizeHint().width(), 50 + 24));
    // In a dialog an auto-default button takes over the Enter key while it has the focus. With
    // this off, Enter stays with "OK", the one button made the default below.
    pushButton->setAutoDefault(false);
    return pushButton;
}

AggregationSettings::AggregationSettings(Model::MyVorletModel *site, Aggregation::AggregationServices services,
                                         QWidget *parent)
    : QWidget(parent)
    , m_site(site)
    , m_services(std::move(services))
{
    setObjectName(u"AggregationSettings"_s);
    setWindowTitle(Tr::tr("Aggregation"));
    setFixedWidth(sheetWidth);
    // Without a site the form is still built, from a default-made edit.
    const Aggregation::AggregationSettingsEdit edit = site ? Aggregation::AggregationSettingsEdit::of(*site)
                                                           : Aggregation::AggregationSettingsEdit();

    auto *layout = new QVBoxLayout(this);
    // Keeps the sheet from being made shorter than its rows need.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new MyVorletLabelView(site, {}, this));
    header->addStretch(1);
    layout->addLayout(header);

    m_tabs = new QTabWidget(this);
    auto *tab = new QWidget(m_tabs);
    // selectedTab returns this name, so it is an identifier and stays untranslated, unlike the
    // tab's title.
    tab->setObjectName(u"aggregation"_s);
    auto *content = new QVBoxLayout(tab);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(8);

    auto *sitesRow = new QHBoxLayout;
    sitesRow->setSpacing(8);
    auto *caption = new QLabel(Tr::tr("Sites"), tab);
    caption->setFixedWidth(CONTROL_CAPTION_WIDTH);
    caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
    sitesRow->addWidget(caption, 0, Qt::AlignTop);
    m_newSites = new QPlainTextEdit(tab);
    m_newSites->setObjectName(u"newSites"_s);
    m_newSites->setFixedHeight(120);
    QFont editorFont = m_newSites->font();
    editorFont.setPixelSize(13);
    editorFont.setWeight(QFont::Normal);
    m_newSites->setFont(editorFont);
    // One line stands for one site, so a long feed address must not wrap and look like two
    // entries.
    m_newSites->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Automatic capitals and word suggestions from an input method could alter a typed address.
    m_newSites->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    const QColor outline = AppPalette::secondaryText();
    // The outline is the secondary text colour at a quarter of full opacity, written as numbers
    // because a style sheet takes only text. The colour is read once, when the sheet is built.
    m_newSites->setStyleSheet(u"QPlainTextEdit { border: 1px solid rgba(%1, %2, %3, 0.25); border-radius: 6px; "
                              "padding: 2px; }"_s.arg(outline.red()).arg(outline.green()).arg(outline.blue()));
    m_newSites->setPlainText(edit.sources);
    // 4 points between lines, for every block of the text.
    QTextCursor cursor(m_newSites->document());
    // The selection covers just the blocks present now, so this has to come after setPlainText.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(spacing);
    // Changing the block format counts as an edit of the document. The flag is cleared afterwards,
    // so that from here on it stands for changes made in the open sheet.
    m_newSites->document()->setModified(false);
    sitesRow->addWidget(m_newSites, 1);
    content->addLayout(sitesRow);

    auto *helpRow = new QHBoxLayout;
    helpRow->setSpacing(0);
    // Lines the help up with the text in the editor: it starts at 100 + 10 = 110, while the
    // editor's frame starts at 108 (the caption's 100 and the row's spacing of 8), followed by a
    // border of 1 and a padding of 2.
    helpRow->addSpacing(CONTROL_CAPTION_WIDTH + 10);
    helpRow->addWidget(helpText(Tr::tr("Please enter the sites you wish to aggregate, listing one per line. "
                                       "You can use ENS (Ethereum Name Service) and IPNS (InterPlanetary Name "
                                       "System) addresses. If you want to aggregate RSS, Atom, or JSON feeds, "
                                       "provide the full URL."),
                                tab),
                       1);
    content->addLayout(helpRow);

    auto *divider = new QFrame(tab);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    content->addWidget(divider);

    auto *switchRow = new QHBoxLayout;
    m_reuseOriginalID = new QCheckBox(Tr::tr("Trust and reuse original IDs"), tab);
    m_reuseOriginalID->setObjectName(u"reuseOriginalID"_s);
    m_reuseOriginalID->setChecked(edit.reuseOriginalID);
    switchRow->addWidget(m_reuseOriginalID);
    switchRow->addStretch(1);
    content->addLayout(switchRow);

    auto *reuseHelpRow = new QHBoxLayout;
    reuseHelpRow->addWidget(helpText(Tr::tr("Reuse post IDs from the sources if you trust the sources. "
                                            "This keeps the IDs in the posts' URLs consistent."),
                                     tab),
                            1);
    reuseHelpRow->addStretch(0);
    content->addLayout(reuseHelpRow);
    // Takes up spare height, so the rows stay together at the top of the tab.
    content->addStretch(1);

    m_tabs->addTab(tab, Tr::tr("Aggregation"));
    layout->addWidget(m_tabs);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton *now = button(Tr::tr("Aggregate Now"), this);
    now->setObjectName(u"aggregateNow"_s);
    QPushButton *cancel = button(Tr::tr("Cancel"), this);
    cancel->setObjectName(u"cancel"_s);
    QPushButton *ok = button(Tr::tr("OK"), this);
    ok->setObjectName(u"ok"_s);
    ok->setDefault(true);
    buttons->addWidget(now);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    connect(now, &QPushButton::clicked, this, &AggregationSettings::aggregateNow);
    connect(cancel, &QPushButton::clicked, this, &AggregationSettings::dismissRequested);
    connect(ok, &QPushButton::clicked, this, &AggregationSettings::accept);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is on the sheet or on a widget inside it, such as the text box,
    // and is left alone elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &AggregationSettings::dismissRequested);
}

QString AggregationSettings::selectedTab() const
{
    // The constructor adds a tab, so there is a current widget to ask.
    return m_tabs->currentWidget()->objectName();
}

void AggregationSettings::aggregateNow()
{
    if (m_site)
        Aggregation::startAggregation(*m_site, m_services);
    // Emitted last, here and in accept: a connected slot may delete the sheet, and no member is
    // used after it.
    Q_EMIT dismissRequested();
}

void AggregationSettings::accept()
{
    if (m_site) {
        // The text goes into the edit as typed, with no trimming or checking here. The result of
        // apply decides only whether the store is given the error message; the sheet is dismissed
        // either way.
        const Aggregation::AggregationSettingsEdit edit{m_newSites->toPlainText(), m_reuseOriginalID->isChecked()};
        // The sheet closes without an alert; a change that was not saved shows on the site's row.
        if (const Result<> applied = edit.apply(*m_site, m_services); !applied && m_services.store)
            m_services.store->notePublishFailure(*m_site, applied.error().message);
    }
    Q_EMIT dismissRequested();
}

} // namespace Vorlet::Views
