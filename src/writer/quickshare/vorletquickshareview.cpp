/*
 * Lays out the composer from header to button bar and ties its fields to the view model. Edits go
 * to the model as they happen, and its change signals refresh the fields and the Post button.
 * post() starts an asynchronous send and raises m_isPosting, which a failure leaves raised until
 * the site's template loads or the composer closes. Cancelling, a successful send and the store's
 * sharing flag going off all end in close(), where m_closed lets the teardown run once. The widget
 * does not remove itself: it asks for that with dismissRequested.
 */
#include "vorletquickshareview.h"

#include "vorletquickshareattachmentview.h"
#include "vorletquicksharetagbutton.h"

#include <model/myvorletmodel.h>
#include <store/vorletstore.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/progressspinner.h>
#include <views/widgets/siteavatarimage.h>
#include <views/widgets/warningalert.h>
#include <writer/tr.h>
#include <writer/vorletquickshareviewmodel.h>

#include <QApplication>
#include <QComboBox>
#include <QCoroTask>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

namespace {

// The text editor's rounded field: the base colour inside a hairline, the editor on top.
class EditorField final : public QWidget
{
public:
    explicit EditorField(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset centres the hairline on pixels; on whole coordinates antialiasing
        // would smear it over two.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(shape, palette().color(QPalette::Base));
        painter.setPen(QPen(Views::AppPalette::border(), 1));
        painter.drawPath(shape);
    }
};

} // namespace

VorletQuickShareView::VorletQuickShareView(VorletQuickShareViewModel &model, Store::VorletStore &store,
                                           bool editionExtras, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_store(store)
{
    setWindowTitle(Tr::tr("New Post"));
    setFixedWidth(composerWidth);
    setMinimumHeight(minimumComposerHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(0);

    // Header: "New Post", space, the "To" picker.
    auto *header = new QWidget(this);
    header->setFixedHeight(44);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    auto *heading = new QLabel(Tr::tr("New Post"), header);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(20);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    headerRow->addWidget(heading);
    headerRow->addStretch();
    auto *picker = new QWidget(header);
    picker->setFixedWidth(200);
    auto *pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(6);
    auto *to = new QLabel(Tr::tr("To"), picker);
    pickerRow->addWidget(to);
    m_sites = new QComboBox(picker);
    m_sites->setIconSize(QSize(16, 16));
    m_sites->setAccessibleName(Tr::tr("To"));
    to->setBuddy(m_sites);
    pickerRow->addWidget(m_sites, 1);
    headerRow->addWidget(picker);
    column->addWidget(header);

    m_attachments = new VorletQuickShareAttachmentView(model, editionExtras, this);
    column->addWidget(m_attachments);
    // Files that were named as pictures but are none are not taken; the composer says which.
    m_leftOut = new QLabel(this);
    m_leftOut->setObjectName(u"leftOutFiles"_s);
    m_leftOut->setWordWrap(true);
    m_leftOut->setContentsMargins(16, 4, 16, 0);
    QPalette notePalette = m_leftOut->palette();
    notePalette.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    m_leftOut->setPalette(notePalette);
    column->addWidget(m_leftOut);
    // With no names the label is hidden, not just emptied, so that its margins take no height from
    // the column.
    const auto showLeftOut = [this] {
        const QStringList names = m_model.leftOutFiles();
        m_leftOut->setText(names.isEmpty() ? QString()
                                           : Tr::tr("Not a picture, so not added: %1").arg(names.join(u", "_s)));
        m_leftOut->setVisible(!names.isEmpty());
    };
    connect(&model, &VorletQuickShareViewModel::fileURLsChanged, this, showLeftOut);
    // Files may already be in the model before the connection exists, so the note is brought up to
    // date once by hand.
    showLeftOut();

    // Title and tags, then the text.
    auto *text = new QWidget(this);
    auto *textColumn = new QVBoxLayout(text);
    textColumn->setContentsMargins(14, 0, 14, 0);
    textColumn->setSpacing(0);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 8, 0, 6); // a little air below a video that fills its region
    titleRow->setSpacing(10);
    // The title in a rounded field like the text's, so its edge shows in both schemes.
    auto *titleField = new EditorField(text);
    auto *titleLayout = new QHBoxLayout(titleField);
    titleLayout->setContentsMargins(4, 1, 4, 1);
    m_title = new QLineEdit(titleField);
    m_title->setFrame(false);
    m_title->setAttribute(Qt::WA_TranslucentBackground);
    QPalette titlePalette = m_title->palette();
    // The line edit would fill itself with the Base colour and cover the rounded shape that
    // EditorField paints; a transparent Base lets it through.
    titlePalette.setColor(QPalette::Base, Qt::transparent);
    m_title->setPalette(titlePalette);
    m_title->setPlaceholderText(Tr::tr("Title"));
    m_title->setText(model.title());
    titleLayout->addWidget(m_title);
    titleRow->addWidget(titleField, 1);
    m_tagButton = new VorletQuickShareTagButton(model, text);
    titleRow->addWidget(m_tagButton);
    textColumn->addLayout(titleRow);

    auto *field = new EditorField(text);
    auto *fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(1, 1, 1, 1);
    m_editor = new QPlainTextEdit(field);
    m_editor->setFrameShape(QFrame::NoFrame);
    // The viewport paints the editor's background. Left on, its square corners would cover the
    // rounded field behind it.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAttribute(Qt::WA_TranslucentBackground);
    QFont mono(u"monospace"_s);
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    m_editor->setFont(mono);
    // Set before textChanged is connected below, so loading the text does not write it back to the
    // model.
    m_editor->setPlainText(model.content());
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the text.
    m_editor->setTabChangesFocus(true);
    m_editor->setAccessibleName(Tr::tr("Text"));
    m_editor->setMinimumHeight(48); // at the composer's least height the text gets what is left
    fieldLayout->addWidget(m_editor);
    auto *shadow = new QGraphicsDropShadowEffect(field);
    QColor shadowColor = Views::AppPalette::secondaryText();
    // Multiplies the colour's own alpha instead of replacing it: an alpha of 0.5 becomes 0.375.
    shadowColor.setAlphaF(0.75 * shadowColor.alphaF());
    shadow->setColor(shadowColor);
    shadow->setBlurRadius(1);
    shadow->setOffset(0, 0.5);
    field->setGraphicsEffect(shadow);
    textColumn->addWidget(field, 1);
    // This stretch and the one on the field above hand all spare height to the text; the other
    // rows do not stretch.
    column->addWidget(text, 1);

    // Cancel, space, progress, Post.
    auto *bar = new QWidget(this);
    // 42 for the buttons plus the row's top margin of 8 and bottom margin of 16, 66 in all. Change
    // it together with the margins below.
    bar->setFixedHeight(42 + 8 + 16);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 16, 16);
    m_cancel = new QPushButton(Tr::tr("Cancel"), bar);
    m_cancel->setAutoDefault(false);
    barRow->addWidget(m_cancel);
    barRow->addStretch();
    m_progress = new Views::ProgressSpinner(10, bar);
    barRow->addWidget(m_progress);
    barRow->addSpacing(2);
    m_post = new QPushButton(Tr::tr("Post"), bar);
    m_post->setDefault(true);
    m_post->setToolTip(Tr::tr("Post (Ctrl+Return)"));
    barRow->addWidget(m_post);
    column->addWidget(bar);

    connect(m_cancel, &QPushButton::clicked, this, &VorletQuickShareView::cancel);
    connect(m_post, &QPushButton::clicked, this, &VorletQuickShareView::post);
    // Binds a key to one of the view's actions. The shortcut is a child of the view and goes with
    // it.
    const auto shortcut = [this](const QKeySequence &keys, void (VorletQuickShareView::*action)()) {
        auto *key = new QShortcut(keys, this);
        // The keys work while the focus is in the composer or one of its children, so fields
        // elsewhere in the window keep their Return and Escape.
        key->setContext(Qt::WidgetWithChildrenShortcut);
        // The test covers any open popup, so the site picker's drop-down keeps its Return and
        // Escape too.
        connect(key, &QShortcut::activated, this, [this, action] {
            // Keys typed in the tag popover belong to it (Return adds the tag there).
            if (!QApplication::activePopupWidget())
                (this->*action)();
        });
    };
    // Return reaches these from everywhere but the text, where it starts a new line.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                                     QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), QKeySequence(Qt::Key_End)})
        shortcut(keys, &VorletQuickShareView::post);
    shortcut(QKeySequence(Qt::Key_Escape), &VorletQuickShareView::cancel);

    // Both ways between the fields and the view model.
    connect(m_title, &QLineEdit::textEdited, &m_model, &VorletQuickShareViewModel::setTitle);
    // Guarded because setText would throw the cursor to the end in the middle of typing.
    connect(&m_model, &VorletQuickShareViewModel::titleChanged, this, [this] {
        if (m_title->text() != m_model.title())
            m_title->setText(m_model.title());
    });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_model.setContent(m_editor->toPlainText()); });
    // Unlike textEdited, textChanged also fires for setPlainText. The comparison ends the round
    // trip: typing calls setContent, contentChanged comes back, the texts match and nothing is
    // written. Without it the cursor and the undo history would be lost while typing.
    connect(&m_model, &VorletQuickShareViewModel::contentChanged, this, [this] {
        if (m_editor->toPlainText() != m_model.content())
            m_editor->setPlainText(m_model.content());
    });
    // activated fires for the user's picks but not for setCurrentIndex, so refilling the list or
    // showing the model's choice is not mistaken for a new pick.
    connect(m_sites, &QComboBox::activated, this, [this](int index) {
        const QUuid id = m_sites->itemData(index).toUuid();
        if (!id.isNull())
            m_model.setSelectedVorletID(id); // every pick is remembered, the same one too
    });
    connect(&m_model, &VorletQuickShareViewModel::myVorletsChanged, this, &VorletQuickShareView::reloadSites);
    connect(&m_model, &VorletQuickShareViewModel::selectedVorletIDChanged, this, [this] {
        showSelectedSite();
        updatePostEnabled();
    });
    // An empty post (no title, text or file) cannot be posted.
    for (const auto changed : {&VorletQuickShareViewModel::titleChanged, &VorletQuickShareViewModel::contentChanged,
                               &VorletQuickShareViewModel::fileURLsChanged})
        connect(&m_model, changed, this, &VorletQuickShareView::updatePostEnabled);
    connect(&m_model, &VorletQuickShareViewModel::sendingChanged, this,
            [this] { m_progress->setActive(m_model.sending()); });
    // A post that failed on its site's template can go once the template loads again.
    connect(&m_model, &VorletQuickShareViewModel::targetTemplateLoaded, this, [this] {
        if (!m_isPosting || m_model.sending() || m_closed)
            return;
        m_isPosting = false;
        updatePostEnabled();
    });
    // close() clears this flag itself and so triggers this handler; m_closed is already set by
    // then and stops a second round.
    connect(&m_store, &Store::VorletStore::isQuickSharingChanged, this, [this] {
        if (!m_store.isQuickSharing() && !m_closed)
            close(); // closed from outside (the sheet's window): the post goes too
    });
    // Comes after the connections and fills the picker for the first time; it also sets the Post
    // button's initial state.
    reloadSites();
    m_progress->setActive(m_model.sending());
}

QSize VorletQuickShareView::sizeHint() const
{
    // Never less than the rows need: squeezed, the layout would lay the title over the video.
    return QSize(composerWidth, qMax(minimumComposerHeight, layout()->minimumSize().height()));
}

bool VorletQuickShareView::canPost() const
{
    // The button and post() share this test, so a shortcut cannot send what the disabled button
    // would refuse: a second post during a send, one without a site or an empty one.
    return !m_isPosting && m_model.getTargetVorlet() != nullptr && m_model.hasSomethingToPost();
}

void VorletQuickShareView::updatePostEnabled()
{
    m_post->setEnabled(canPost());
}

// Refills the picker from the model. Sites that no longer exist are skipped, so a row number need
// not match the model's list; each row therefore carries the site's id, which picking and
// selecting both go by.
void VorletQuickShareView::reloadSites()
{
    const qreal ratio = devicePixelRatioF();
    m_sites->clear();
    for (const QPointer<Model::MyVorletModel> &site : m_model.myVorlets()) {
        if (!site)
            continue;
        const std::optional<QImage> avatar = Views::SiteAvatarImage::make(*site, 16, ratio);
        if (avatar)
            m_sites->addItem(QIcon(QPixmap::fromImage(*avatar)), site->name(), site->id());
        else
            m_sites->addItem(site->name(), site->id());
    }
    // Clearing the list lost the current row, so the selection is restored once all rows are back.
    showSelectedSite();
    updatePostEnabled();
}

void VorletQuickShareView::showSelectedSite()
{
    // An id that is not in the list gives -1, which leaves the picker with nothing selected.
    m_sites->setCurrentIndex(m_sites->findData(m_model.selectedVorletID()));
}

void VorletQuickShareView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Put off to the next turn of the event loop so that showing does not wait for the tags to be
    // counted. With the view as context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, &VorletQuickShareView::loadAvailableTags);
}

void VorletQuickShareView::loadAvailableTags()
{
    // Without a target site the available tags stay as they are.
    if (const Model::MyVorletModel *site = m_model.getTargetVorlet())
        m_model.setAvailableTags(site->tagCounts());
}

void VorletQuickShareView::post()
{
    // Not while the composer asks whether to throw the post away.
    if (!canPost() || findChild<QMessageBox *>(QString::fromLatin1(discardQuestionName)))
        return;
    // Raised before send() starts, so a second Return or click finds canPost() false and cannot
    // post twice.
    m_isPosting = true;
    updatePostEnabled();
    QCoro::Task<Result<>> sending = m_model.send();
    // The view is the context of the callback, so a send that outlives the view does not call into
    // a destroyed object.
    QCoro::connect(std::move(sending), this, [this](const Result<> &sent) {
        if (sent) {
            // Closing waits until this callback has returned. m_isPosting stays raised meanwhile,
            // so Post remains disabled.
            QTimer::singleShot(0, this, &VorletQuickShareView::close);
            return;
        }
        // Post stays disabled until the composer is closed, or its site's template loads again.
        Views::showWarningAlert(window(), Tr::tr("Failed to Create Post"), sent.error().message);
    });
}

void VorletQuickShareView::cancel()
{
    // Nothing written or dropped goes without a question; Return keeps it.
    if (!m_model.hasSomethingToPost() || m_closed) {
        // Deferred so that the click or key press is fully handled before the teardown starts. If
        // the composer is already closed, close() returns at once.
        QTimer::singleShot(0, this, &VorletQuickShareView::close);
        return;
    }
    if (findChild<QMessageBox *>(QString::fromLatin1(discardQuestionName)))
        return;
    auto *box = new QMessageBox(QMessageBox::Question, Views::alertWindowTitle(), Tr::tr("Discard This Post?"),
                                QMessageBox::NoButton, this);
    // The name is how post() and a repeated cancel() find an open question among the view's
    // children.
    box->setObjectName(QString::fromLatin1(discardQuestionName));
    box->setInformativeText(Tr::tr("Its pictures, title and text are not kept."));
    QPushButton *discard = box->addButton(Tr::tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton *keep = box->addButton(Tr::tr("Keep Editing"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    // Escape, or closing the box by its frame, counts as Keep Editing, so the post is discarded
    // only by an explicit click on Discard.
    box->setEscapeButton(keep);
    box->setWindowModality(Qt::WindowModal);
    // More than tidying up: a finished box that stayed on as a hidden child would still be found
    // by name and would block both Post and Cancel.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is still alive here although it deletes itself on close, because that deletion waits
    // for the event loop; clickedButton() can be read.
    connect(box, &QMessageBox::finished, this, [this, box, discard] {
        if (box->clickedButton() == discard)
            QTimer::singleShot(0, this, &VorletQuickShareView::close);
    });
    // open() returns at once and the answer arrives through finished, so no nested event loop runs
    // inside cancel().
    box->open();
}

void VorletQuickShareView::close()
{
    if (m_closed)
        return;
    // Must precede setIsQuickSharing(false): that change calls back into this view, and the
    // handler would enter close() again if the mark were not yet set.
    m_closed = true;
    m_store.setIsQuickSharing(false);
    m_model.cleanup();
    Q_EMIT dismissRequested();
    // The posting mark is held for another quarter of a second after the dismissal request, so
    // Post does not come alive while the composer is on its way out. If the view is destroyed
    // sooner, the timer does nothing.
    QTimer::singleShot(250, this, [this] {
        m_isPosting = false;
        updatePostEnabled();
    });
}

} // namespace Vorlet::Writer
