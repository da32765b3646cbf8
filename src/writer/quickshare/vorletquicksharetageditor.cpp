/*
 * Builds the popover's stacked parts and keeps both chip lists in step with the view model. Clicks
 * and typed names go out as calls on the model; its change signals come back and rebuild the chip
 * rows, so the widget keeps no tag list of its own. Construction fills everything once, and popUp
 * then sizes, places and shows the result. The frame is a popup that deletes itself on close, so a
 * holder needs a guarded pointer or has to listen for closed().
 */
#include "vorletquicksharetageditor.h"

#include <views/widgets/apppalette.h>
#include <views/widgets/flowlayout.h>
#include <views/widgets/tagcountview.h>
#include <views/widgets/tagview.h>
#include <views/widgets/warningalert.h>
#include <writer/tr.h>
#include <writer/vorletquickshareviewmodel.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace Vorlet::Writer {

// Ascending by code point after canonical normalisation: upper case before lower case.
static QStringList sortedNames(QStringList names)
{
    // Normalising inside the comparison leaves the strings themselves untouched, so a chip passes
    // the model exactly the name the model gave. A composed and a decomposed "é" sort alike.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.normalized(QString::NormalizationForm_C) < b.normalized(QString::NormalizationForm_C);
    });
    return names;
}

static QWidget *section(QWidget *parent, QVBoxLayout *&layout)
{
    auto *box = new QWidget(parent);
    // A plain child widget paints no background of its own; without this the Window colour set
    // below would not show.
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, Views::AppPalette::textBackground());
    box->setPalette(palette);
    layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    return box;
}

static QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    // A plain-shadow line is drawn in the WindowText colour, so that role carries the border
    // colour.
    palette.setColor(QPalette::WindowText, Views::AppPalette::border());
    line->setPalette(palette);
    return line;
}

VorletQuickShareTagEditor::VorletQuickShareTagEditor(VorletQuickShareViewModel &model, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_model(model)
{
    // close() therefore destroys the popover, while a bare hide() would leave it alive.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(popoverWidth);
    auto *column = new QVBoxLayout(this);
    // The one-pixel margin keeps the children off the outline that paintEvent draws; it is also
    // why each row is fixed at 280 - 2 = 278.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    // The layout holds the popover at its size hint, so it grows and shrinks as chip rows come and
    // go.
    column->setSizeConstraint(QLayout::SetFixedSize);

    QVBoxLayout *current = nullptr;
    QWidget *currentBox = section(this, current);
    current->addWidget(new QLabel(Tr::tr("Tags"), currentBox));
    auto *tagsHolder = new QWidget(currentBox);
    m_tags = new Views::FlowLayout(tagsHolder, 2, 4);
    current->addWidget(tagsHolder);
    currentBox->setFixedWidth(popoverWidth - 2);
    column->addWidget(currentBox);
    column->addWidget(divider(this));

    auto *addRow = new QWidget(this);
    auto *add = new QHBoxLayout(addRow);
    add->setContentsMargins(10, 10, 10, 10);
    add->setSpacing(10);
    add->addWidget(new QLabel(Tr::tr("Add a Tag"), addRow));
    add->addStretch();
    m_entry = new QLineEdit(addRow);
    m_entry->setFixedWidth(110);
    m_entry->setText(m_model.newTag());
    // textEdited reports typing but not setText, so text written back from the model does not
    // return to it as an edit.
    connect(m_entry, &QLineEdit::textEdited, &m_model, &VorletQuickShareViewModel::setNewTag);
    // The comparison matters while the user types: setText would move the cursor to the end even
    // when the text is the same.
    connect(&m_model, &VorletQuickShareViewModel::newTagChanged, this, [this] {
        if (m_entry->text() != m_model.newTag())
            m_entry->setText(m_model.newTag());
    });
    // No text is passed along: the model already holds the field's content through setNewTag. The
    // Add button relies on the same.
    connect(m_entry, &QLineEdit::returnPressed, &m_model, &VorletQuickShareViewModel::addTag);
    m_entry->installEventFilter(this);
    add->addWidget(m_entry);
    auto *addButton = new QPushButton(Tr::tr("Add"), addRow);
    addButton->setAutoDefault(false);
    connect(addButton, &QPushButton::clicked, &m_model, &VorletQuickShareViewModel::addTag);
    // A refusal shows an alert only while the popover is open and a reason is given; an empty
    // reason is passed over in silence.
    connect(&m_model, &VorletQuickShareViewModel::tagRefused, this, [this](const QString &reason) {
        if (isVisible() && !reason.isEmpty())
            Views::showWarningAlert(window(), Tr::tr("Tag Not Added"), reason);
    });
    add->addWidget(addButton);
    addRow->setFixedWidth(popoverWidth - 2);
    column->addWidget(addRow);

    m_availableDivider = divider(this);
    column->addWidget(m_availableDivider);
    QVBoxLayout *available = nullptr;
    m_availableSection = section(this, available);
    auto *caption = new QLabel(Tr::tr("Previously Used Tags"), m_availableSection);
    QFont small = caption->font();
    small.setPixelSize(11);
    caption->setFont(small);
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    caption->setPalette(captionPalette);
    available->addWidget(caption);
    auto *availableHolder = new QWidget(m_availableSection);
    m_available = new Views::FlowLayout(availableHolder, 2, 4);
    available->addWidget(availableHolder);
    m_availableSection->setFixedWidth(popoverWidth - 2);
    column->addWidget(m_availableSection);

    connect(&m_model, &VorletQuickShareViewModel::tagsChanged, this, &VorletQuickShareTagEditor::reloadTags);
    connect(&m_model, &VorletQuickShareViewModel::availableTagsChanged, this, &VorletQuickShareTagEditor::reloadAvailable);
    // The signals report later changes only, so the first fill is made by hand.
    reloadTags();
    reloadAvailable();
}

// Rebuilds the whole row of chips on each change, then refits the holder and the popover to the
// new number of lines.
void VorletQuickShareTagEditor::reloadTags()
{
    m_tags->clear();
    QWidget *holder = m_tags->parentWidget();
    for (const QString &name : sortedNames(m_model.tags().values())) {
        auto *chip = new Views::TagView(name, holder);
        connect(chip, &Views::TagView::clicked, this, [this, name] {
            // Not while the chip's own click is being delivered: the flow is rebuilt.
            QMetaObject::invokeMethod(this, [this, name] { m_model.removeTag(name); }, Qt::QueuedConnection);
        });
        m_tags->addWidget(chip);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        chip->show();
    }
    // The chips wrap at 280 - 22 = 258: two pixels go to the outline and twice 10 to the section's
    // margins. The height is fixed by hand from that width and must follow if either margin
    // changes.
    holder->setFixedHeight(qMax(m_tags->heightForWidth(popoverWidth - 22), 0));
    adjustSize();
}

// Works like reloadTags, but hides the section together with its divider when the site has no
// counts, so no empty caption or stray line remains.
void VorletQuickShareTagEditor::reloadAvailable()
{
    m_available->clear();
    QWidget *holder = m_available->parentWidget();
    const QMap<QString, qint64> counts = m_model.availableTags();
    for (const QString &name : sortedNames(counts.keys())) {
        auto *chip = new Views::TagCountView(name, counts.value(name, 0), holder);
        connect(chip, &Views::TagCountView::clicked, this, [this, name] { m_model.addPreviouslyUsedTag(name); });
        m_available->addWidget(chip);
        chip->show();
    }
    holder->setFixedHeight(m_available->heightForWidth(popoverWidth - 22));
    m_availableSection->setVisible(!counts.isEmpty());
    m_availableDivider->setVisible(!counts.isEmpty());
    adjustSize();
}

void VorletQuickShareTagEditor::popUp(QWidget *anchor)
{
    // The final size is needed before placing, because both the centring and the screen bound use
    // width().
    adjustSize();
    // Centred under the anchor with a gap of 4: for a button 40 wide, x is 20 - 140 = -120 from
    // its left edge.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 4));
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the popover from running off either side. On a screen area from 0 to 1919 the left
        // edge stays between 0 and 1639.
        at.setX(qBound(area.left(), at.x(), area.right() - width()));
    }
    move(at);
    show();
    m_entry->setFocus();
}

bool VorletQuickShareTagEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Return and Escape belong to the popover, not to the composer's keys for Post and Cancel.
    if (watched == m_entry && event->type() == QEvent::ShortcutOverride) {
        // Accepting a ShortcutOverride makes Qt deliver the key as a normal press instead of
        // firing a shortcut. Return then reaches returnPressed, and Escape, which the field does
        // not use, climbs to keyPressEvent.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            event->accept();
    }
    return QFrame::eventFilter(watched, event);
}

void VorletQuickShareTagEditor::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Runs however the popover disappears, by Escape or by a click outside. Deletion on close is
// deferred, so the object still exists while listeners handle closed().
void VorletQuickShareTagEditor::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

void VorletQuickShareTagEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(Views::AppPalette::border());
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle, hence the
    // -1 to keep them inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace Vorlet::Writer
