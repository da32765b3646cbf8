/*
 * Fills the dashboard's right pane with facts about the folder selected in the store. The
 * constructor ties four of the store's signals to reload(), which throws the old page away and
 * builds a new one, so no row has to be updated in place. Rows come from infoRow(), which stacks a
 * caption over an ElidedLabel and can take over a button from smallButton(). The page is complete
 * before it goes to the scroll area, which then owns it. Button handlers work on copies of the
 * folder's data, not on the page that shows them.
 */
#include "pfdashboardinspectorview.h"

#include <folders/tr.h>
#include <folders/vorletpublishedservicestore.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/threepanesplitter.h>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;

// The bottom margin is 0 so that the title sits close to its first row.
static QLabel *header(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(7, 7, 7, 0);
    return label;
}

// One line that shows as much of a long identifier or path as fits, the middle left out; the
// whole text is its tool tip (and the copy buttons give it).
class ElidedLabel final : public QLabel
{
public:
    // The label's own text() is the shortened form, so the whole text is kept in m_text and in the
    // "plainText" property for whoever needs to read it back.
    ElidedLabel(QString text, QWidget *parent)
        : QLabel(parent)
        , m_text(std::move(text))
    {
        setToolTip(m_text);
        setProperty("plainText", m_text);
        // Ignored across: a long path must not ask for its full width and push the pane wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        elide();
    }
    // A fixed 20 pixels across, since the base class would give the width of the text shown now
    // and keep the pane from being narrowed below it.
    QSize minimumSizeHint() const override { return QSize(20, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Starts from m_text each time, not from the text shown, so a label made wider again gets its
    // letters back. In the constructor the final width is not known yet; the first resize corrects
    // the result.
    void elide() { setText(fontMetrics().elidedText(m_text, Qt::ElideMiddle, qMax(20, width()))); }
    QString m_text;
};

// A row whose button shows while the pointer is over the row (it keeps its place meanwhile).
class HoverRow final : public QWidget
{
public:
    using QWidget::QWidget;
    // Null for a row without a button. Otherwise a child of the row, set by infoRow(), and so
    // deleted with it.
    QWidget *button = nullptr;

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        if (button)
            button->setVisible(true);
    }
    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        if (button)
            button->setVisible(false);
    }
};

// A label over its value, with an optional small button at the top trailing corner.
static QWidget *infoRow(const QString &label, const QString &value, const QString &objectName, QWidget *parent,
                        QToolButton *button = nullptr)
{
    auto *row = new HoverRow(parent);
    auto *outer = new QHBoxLayout(row);
    outer->setContentsMargins(8, 4, 8, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *caption = new QLabel(label, row);
    QFont small = caption->font();
    // A little smaller than the usual font: 10 points become 9.2. The value below uses the same
    // font.
    small.setPointSizeF(small.pointSizeF() * 0.92);
    caption->setFont(small);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    caption->setPalette(palette);
    auto *shown = new ElidedLabel(value, row);
    shown->setObjectName(objectName);
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(small);
    texts->addWidget(caption);
    texts->addWidget(shown);
    outer->addLayout(texts, 1);
    if (button) {
        // The button comes without a parent; from here on the row owns it.
        button->setParent(row);
        QSizePolicy keep = button->sizePolicy();
        // Without this the layout would give the hidden button's room to the value, and the text
        // would be elided anew each time the pointer came or went.
        keep.setRetainSizeWhenHidden(true);
        button->setSizePolicy(keep);
        button->setVisible(false);
        row->button = button;
        outer->addWidget(button, 0, Qt::AlignTop);
    }
    return row;
}

// The button is returned without a parent, so the caller must hand it to infoRow() or own it
// otherwise.
static QToolButton *smallButton(const QString &symbol, const QString &help, const QString &objectName)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIcon(Views::SymbolIcons::icon(symbol));
    button->setIconSize(QSize(11, 11));
    button->setToolTip(help);
    return button;
}

PFDashboardInspectorView::PFDashboardInspectorView(VorletPublishedServiceStore &store, QWidget *parent)
    : QScrollArea(parent)
    , m_store(store)
{
    setObjectName(u"PFDashboardInspectorView"_s);
    setMinimumSize(200, 400);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The four signals have the same signature, so one loop over their member pointers connects
    // them. A change that concerns another folder rebuilds the page as well.
    for (const auto signal : {&VorletPublishedServiceStore::publishedFoldersChanged,
                              &VorletPublishedServiceStore::selectedFolderIDChanged,
                              &VorletPublishedServiceStore::publishingFoldersChanged,
                              &VorletPublishedServiceStore::changedFoldersChanged})
        connect(&store, signal, this, &PFDashboardInspectorView::reload);
    reload();
}

// Builds the page in a free-standing widget and swaps it in at the end. With nothing selected the
// page is blank but still set, so that the last folder's rows go away.
void PFDashboardInspectorView::reload()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 8, 4, 8);
    layout->setSpacing(4);
    const std::optional<VorletPublishedFolder> folder = m_store.selectedFolder();
    if (!folder) {
        layout->addStretch();
        setWidget(content);
        return;
    }
    layout->addWidget(header(Tr::tr("General"), content));
    layout->addWidget(infoRow(Tr::tr("Name"), folder->folderName(), u"name"_s, content));
    layout->addWidget(Views::paneDivider(content));
    QToolButton *reveal = smallButton(u"magnifyingglass.circle.fill"_s, Tr::tr("Show in Folder"), u"reveal"_s);
    // The handler holds its own copy of the folder, because the local one is gone by the time of a
    // click.
    connect(reveal, &QToolButton::clicked, this, [this, entry = *folder] { m_store.revealFolder(entry); });
    layout->addWidget(infoRow(Tr::tr("Directory"), folder->url.toLocalFile(), u"directory"_s, content, reveal));
    layout->addWidget(Views::paneDivider(content));
    // The stored time is turned into local time first, so the date can differ from the stored one:
    // 23:30 UTC shows as 01:30:00 of the next day at UTC+2. The date follows the user's locale,
    // the time has a fixed 24-hour form with seconds.
    const QString published = folder->published
        ? QLocale().toString(folder->published->toLocalTime().date(), QLocale::ShortFormat) + u' '
            + QLocale().toString(folder->published->toLocalTime().time(), u"HH:mm:ss"_s)
        : Tr::tr("Never");
    layout->addWidget(infoRow(Tr::tr("Last Published"), published, u"lastPublished"_s, content));
    if (m_store.changedSincePublish(folder->id))
        layout->addWidget(infoRow(Tr::tr("Changes"), Tr::tr("Changed since the last publish"), u"changes"_s, content));

    layout->addSpacing(10);
    layout->addWidget(header(Tr::tr("Advanced"), content));
    // A folder without a CID keeps its row, with an empty value and no copy button. The IPNS row
    // below differs: its button is there but disabled.
    const std::optional<QString> cid = m_store.lastPublishedCID(folder->id);
    QToolButton *copyCid = nullptr;
    if (cid) {
        copyCid = smallButton(u"doc.on.clipboard"_s, Tr::tr("Copy Folder CID"), u"copyCID"_s);
        connect(copyCid, &QToolButton::clicked, this, [text = *cid] { QApplication::clipboard()->setText(text); });
    }
    layout->addWidget(infoRow(Tr::tr("CID"), cid.value_or(QString()), u"cid"_s, content, copyCid));
    layout->addWidget(Views::paneDivider(content));
    QToolButton *copyIpns = smallButton(u"doc.on.clipboard"_s, Tr::tr("Copy Folder IPNS"), u"copyIPNS"_s);
    // Without a link the handler would copy an empty text over the clipboard's content; the
    // disabled button prevents that.
    copyIpns->setEnabled(folder->publishedLink.has_value());
    connect(copyIpns, &QToolButton::clicked, this,
            [text = folder->publishedLink.value_or(QString())] { QApplication::clipboard()->setText(text); });
    layout->addWidget(infoRow(Tr::tr("IPNS"), folder->publishedLink.value_or(QString()), u"ipns"_s, content, copyIpns));
    layout->addStretch();
    // Must come after the layout is filled: a scroll area wants its widget's layout in place
    // beforehand. It also deletes the page set before.
    setWidget(content);
}

} // namespace Vorlet::Folders
