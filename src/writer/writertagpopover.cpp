/*
 * Edits its own copy of the draft's tags, a map from slug to shown text. Typed text, clicks on
 * previously used tags and clicks on current tags take the same path: a handler copies m_tags, a
 * static rule function alters the copy, and setTags() stores it, rebuilds the chips and emits
 * tagsChanged. A refused addition therefore leaves m_tags as it was and only shows a warning.
 */
#include "writertagpopover.h"

#include "tr.h"
#include "writerwidgets.h"

#include <model/helpers.h>
#include <model/tagaddition.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/flowlayout.h>
#include <views/widgets/tagcountview.h>
#include <views/widgets/tagview.h>
#include <views/widgets/warningalert.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>


using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

// Code-point order, case-sensitive: "Zebra" before "apple".
static QStringList sorted(QStringList texts)
{
    // Composed first, so a letter written as base plus accent sorts like its single-character
    // form.
    for (QString &text : texts)
        text = text.normalized(QString::NormalizationForm_C);
    std::sort(texts.begin(), texts.end(), [](const QString &a, const QString &b) {
        // QString's own comparison goes by 16-bit units, which would put characters above U+FFFF,
        // stored as surrogates from U+D800 on, before those from U+E000 to U+FFFF.
        return a.toUcs4() < b.toUcs4();
    });
    return texts;
}

WriterTagPopover::WriterTagPopover(Model::StringMap tags, QMap<QString, qint64> availableTags, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_tags(std::move(tags))
    , m_availableTags(std::move(availableTags))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *current = new QWidget(this);
    auto *currentColumn = new QVBoxLayout(current);
    currentColumn->setContentsMargins(10, 10, 10, 10);
    currentColumn->setSpacing(10);
    auto *heading = new QLabel(Tr::tr("Tags"), current);
    heading->setAlignment(Qt::AlignHCenter);
    currentColumn->addWidget(heading);
    auto *chips = new QWidget(current);
    m_chips = new Views::FlowLayout(chips, 2, 4);
    m_chips->setContentsMargins(0, 0, 0, 0);
    currentColumn->addWidget(chips);
    column->addWidget(current);
    column->addWidget(makeDivider(this));

    auto *input = new QWidget(this);
    auto *inputRow = new QHBoxLayout(input);
    inputRow->setContentsMargins(10, 10, 10, 10);
    inputRow->setSpacing(10);
    inputRow->addWidget(new QLabel(Tr::tr("Add a Tag"), input));
    m_entry = new QLineEdit(input);
    m_entry->setObjectName(u"newTag"_s);
    inputRow->addWidget(m_entry, 1);
    auto *add = new QPushButton(Tr::tr("Add"), input);
    add->setAutoDefault(false);
    inputRow->addWidget(add);
    column->addWidget(input);
    connect(m_entry, &QLineEdit::returnPressed, this, &WriterTagPopover::addTyped);
    connect(add, &QPushButton::clicked, this, &WriterTagPopover::addTyped);

    // With no previously used tags the section is left out, its divider included. It is built
    // once, here; later changes rebuild only the current tags' chips.
    if (!m_availableTags.isEmpty()) {
        column->addWidget(makeDivider(this));
        auto *used = new QWidget(this);
        auto *usedColumn = new QVBoxLayout(used);
        usedColumn->setContentsMargins(10, 10, 10, 10);
        usedColumn->setSpacing(10);
        auto *usedHeading = new QLabel(Tr::tr("Previously Used Tags"), used);
        QFont small = usedHeading->font();
        small.setPixelSize(11);
        usedHeading->setFont(small);
        QPalette secondary = usedHeading->palette();
        secondary.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
        usedHeading->setPalette(secondary);
        usedHeading->setAlignment(Qt::AlignHCenter);
        usedColumn->addWidget(usedHeading);
        auto *usedChips = new QWidget(used);
        auto *usedFlow = new Views::FlowLayout(usedChips, 2, 4);
        usedFlow->setContentsMargins(0, 0, 0, 0);
        for (const QString &tag : sorted(m_availableTags.keys())) {
            auto *chip = new Views::TagCountView(tag, m_availableTags.value(tag), usedChips);
            usedFlow->addWidget(chip);
            connect(chip, &Views::TagCountView::clicked, this, [this, tag] {
                Model::StringMap next = m_tags;
                QString refusal;
                // A tag the draft already has counts as success, and setTags() then finds nothing
                // changed.
                if (addPreviouslyUsedTag(next, tag, &refusal))
                    setTags(next);
                else if (!refusal.isEmpty())
                    Views::showWarningAlert(window(), Tr::tr("Tag Not Added"), refusal);
            });
        }
        usedColumn->addWidget(usedChips);
        column->addWidget(used);
    }
    reloadTags();
}

bool WriterTagPopover::addNewTag(Model::StringMap &tags, QString &newTag, QString *refusal)
{
    // Three outcomes: an error carries the reason for `refusal`, false means nothing was added and
    // leaves `refusal` alone, true means the tag went in. Only true empties `newTag`.
    const Result<bool> added = Model::addTag(tags, newTag);
    if (!added && refusal)
        *refusal = added.error().message;
    if (!added || !*added)
        return false;
    newTag.clear();
    return true;
}

void WriterTagPopover::removeTag(Model::StringMap &tags, const QString &text)
{
    // The map is keyed by slug, so the shown text is turned back into its key; a key that is not
    // there changes nothing.
    tags.remove(Model::slugified(text));
}

bool WriterTagPopover::addPreviouslyUsedTag(Model::StringMap &tags, const QString &text, QString *refusal)
{
    const QString key = Model::slugified(text);
    // A free slug takes the text, and a slug that already holds this very text is written again
    // with no effect. If "News" and "news" share a slug and the map holds "news", a click on
    // "News" ends in this branch and the map keeps "news".
    if (const auto other = tags.constFind(key); other != tags.cend() && *other != text) {
        // addNewTag() empties the string it is given on success, so it gets a copy of the const
        // text.
        QString typed = text;
        return addNewTag(tags, typed, refusal); // refused, with the reason
    }
    tags.insert(key, text);
    return true;
}

void WriterTagPopover::addTyped()
{
    Model::StringMap next = m_tags;
    QString typed = m_entry->text();
    QString refusal;
    // On failure the typed text stays in the field to be corrected; an empty `refusal` means there
    // is nothing to report, so no alert appears.
    if (!addNewTag(next, typed, &refusal)) {
        if (!refusal.isEmpty())
            Views::showWarningAlert(window(), Tr::tr("Tag Not Added"), refusal);
        return;
    }
    // `typed` was emptied by addNewTag(), so this clears the field.
    m_entry->setText(typed);
    setTags(next);
}

void WriterTagPopover::setTags(Model::StringMap tags)
{
    // An equal map neither rebuilds the chips nor emits, so listeners hear of real changes only.
    if (tags == m_tags)
        return;
    m_tags = std::move(tags);
    reloadTags();
    Q_EMIT tagsChanged(m_tags);
}

void WriterTagPopover::reloadTags()
{
    m_chips->clear();
    // Sorted by shown text, as the map itself is keyed by slug.
    for (const QString &tag : sorted(m_tags.values())) {
        auto *chip = new Views::TagView(tag, m_chips->parentWidget());
        m_chips->addWidget(chip);
        connect(chip, &Views::TagView::clicked, this, [this, tag] {
            // The new map is worked out at the click and captured by value. The queued call has
            // the popover as its context, so Qt drops it if the popover is destroyed first.
            Model::StringMap next = m_tags;
            removeTag(next, tag);
            // Deferred: the chip that was clicked goes with the reload.
            QMetaObject::invokeMethod(this, [this, next] { setTags(next); }, Qt::QueuedConnection);
        });
    }
    m_chips->parentWidget()->updateGeometry();
    // An open popup is resized so that its height follows the rows of chips; the constructor's
    // call finds it still hidden and skips this.
    if (isVisible())
        adjustSize();
}

void WriterTagPopover::popUp(QWidget *anchor)
{
    showPopoverBelow(this, anchor);
    // Focus goes to the field once the popup is shown, so a tag can be typed right away.
    m_entry->setFocus();
}

} // namespace Vorlet::Writer
