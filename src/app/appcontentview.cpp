/*
 * Shows the main window's content column as a stack of four pages, with two notices floating above
 * it. The view model decides which page applies; its signals and the store's lead to
 * showContent(), which switches the page and gives the grid its site. The notices slide and fade
 * through showNotice() and share one resting place, computed by placeNotices(). Showing and hiding
 * the widget starts and stops the model's timer. Dropped files are tested by canAcceptDrop() and
 * become a quick post in performDrop().
 */
#include "appcontentview.h"

#include "appcommands.h"
#include "postsgridview.h"
#include "shellservices.h"
#include "tr.h"

#include <model/myvorletmodel.h>
#include <store/vorletstore.h>
#include <views/widgets/apppalette.h>
#include <views/sharingservicepicker.h>
#include <views/widgets/capsulebar.h>
#include <views/widgets/sharingmenu.h>
#include <views/widgets/symbolicons.h>
#include <writer/droppedfiles.h>

#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <views/widgets/desktopopener.h>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

constexpr int minimumSide = 400;
// placeNotices() adds 6 back to this, so a notice rests 4 pixels above the lower edge.
constexpr int noticeBottomMargin = 10;

// The palette is copied, changed and set back, so the secondary colour applies to this label
// alone.
static QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    label->setPalette(palette);
    return label;
}

// A floating notice: a symbol and a text on a capsule bar, inside a holder that fades.
static QWidget *makeNotice(QWidget *parent, QWidget *symbol, QLabel *text)
{
    auto *holder = new QWidget(parent);
    auto *holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new Views::CapsuleBar(holder);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The layouts move symbol and text under the bar, so the parent they were created with holds
    // them only until here.
    row->addWidget(symbol);
    row->addWidget(text);
    holderLayout->addWidget(bar);
    // The effect sits on the holder so that bar, symbol and text fade as one. showNotice() casts
    // the holder's effect to this very type, so it must not be replaced by another kind.
    holder->setGraphicsEffect(new QGraphicsOpacityEffect(holder));
    // An explicit hide keeps the notice out of sight when the parent is shown; showNotice() brings
    // it up.
    holder->hide();
    return holder;
}

// Builds all pages and notices once; later changes only switch between them. The model announces
// its first content inside its own constructor, before any connection exists here, so the last two
// calls must fetch the starting state by hand.
AppContentView::AppContentView(Store::VorletStore &store, ShellServices &services, QWidget *parent)
    : QWidget(parent)
    , m_model(store, services)
    , m_services(services)
    , m_pages(new QStackedWidget(this))
{
    setMinimumSize(minimumSide, minimumSide);
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    // No site yet: the button that starts the first one, and where to learn more.
    auto *prompt = new QWidget(m_pages);
    auto *promptLayout = new QVBoxLayout(prompt);
    promptLayout->setSpacing(20);
    promptLayout->addStretch();
    m_createFirstSite = new QPushButton(Tr::tr("Create First Site"), prompt);
    m_createFirstSite->setDefault(true);
    m_createFirstSite->setAutoDefault(true);
    m_createFirstSite->setShortcut(QKeySequence(Qt::Key_Return));
    m_createFirstSite->setMinimumHeight(36);
    m_createFirstSite->setMinimumWidth(180);
    QFont big = m_createFirstSite->font();
    // Scales the platform's own size instead of fixing one: 10 points become 11.5.
    big.setPointSizeF(big.pointSizeF() * 1.15);
    m_createFirstSite->setFont(big);
    // The highlight colours are borrowed from the button's palette, so the prominent look follows
    // the user's colour scheme.
    QPalette prominent = m_createFirstSite->palette();
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    m_createFirstSite->setPalette(prominent);
    connect(m_createFirstSite, &QPushButton::clicked, &m_model, &AppContentViewModel::createFirstSite);
    promptLayout->addWidget(m_createFirstSite, 0, Qt::AlignHCenter);
    const QString edition = Store::VorletStore::isTindrelEdition() ? u"Tindrel"_s : u"Vorlet"_s;
    // The address is escaped because it stands inside a quoted attribute. Both values go into one
    // arg() call, which fills the markers in a single pass; with chained calls an encoded slash,
    // "%2F", in the address would be taken for marker 2.
    m_learnMore = secondaryLabel(Tr::tr("Learn more about <a href=\"%1\">%2</a>")
                                     .arg(AppCommands::homePage().toString().toHtmlEscaped(), edition),
                                 prompt);
    m_learnMore->setTextFormat(Qt::RichText);
    // The label must not open links itself, as it would then not emit linkActivated and the
    // handler below would never run.
    m_learnMore->setOpenExternalLinks(false);
    connect(m_learnMore, &QLabel::linkActivated, this,
            [](const QString &link) { Views::DesktopOpener::open(QUrl(link)); });
    promptLayout->addWidget(m_learnMore);
    promptLayout->addStretch();
    // This page has to be added first: showContent() reaches it by index 0, while the other pages
    // are found by their pointers.
    m_pages->addWidget(prompt);

    m_dropHint = secondaryLabel(Tr::tr("Drag and drop a picture here to start."), m_pages);
    m_pages->addWidget(m_dropHint);
    m_grid = new PostsGridView(store, services.sidebar, m_pages);
    m_pages->addWidget(m_grid);
    m_noContent = secondaryLabel(Tr::tr("No Content"), m_pages);
    m_pages->addWidget(m_noContent);

    auto *copySymbol = new QLabel(this);
    copySymbol->setPixmap(Views::SymbolIcons::icon(u"square.on.square"_s).pixmap(16, 16));
    m_copiedNotice = makeNotice(this, copySymbol, new QLabel(Tr::tr("IPNS copied to clipboard"), this));

    auto *symbolHolder = new QWidget(this);
    // The fixed square keeps the text from shifting when the spinner gives way to the check mark,
    // or when neither is visible.
    symbolHolder->setFixedSize(16, 16);
    auto *symbolLayout = new QHBoxLayout(symbolHolder);
    symbolLayout->setContentsMargins(0, 0, 0, 0);
    m_progressSymbol = new QLabel(symbolHolder);
    auto *spinner = new QProgressBar(symbolHolder);
    // Equal limits of zero turn the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    m_spinner = spinner;
    symbolLayout->addWidget(m_progressSymbol);
    symbolLayout->addWidget(m_spinner);
    m_progressText = new QLabel(this);
    QFont footnote = m_progressText->font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.9);
    m_progressText->setFont(footnote);
    m_progressNotice = makeNotice(this, symbolHolder, m_progressText);

    connect(&m_model, &AppContentViewModel::contentChanged, this, &AppContentView::showContent);
    // The creating flag does not change the page, but showContent() also sets whether the button
    // is enabled.
    connect(&store, &Store::VorletStore::isCreatingVorletChanged, this, &AppContentView::showContent);
    connect(&m_model, &AppContentViewModel::isShowingCopiedIPNSChanged, this,
            [this](bool showing) { showNotice(m_copiedNotice, showing); });
    connect(&m_model, &AppContentViewModel::isShowingTaskProgressIndicatorChanged, this,
            [this](bool showing) { showNotice(m_progressNotice, showing); });
    connect(&store, &Store::VorletStore::currentTaskMessageChanged, this, &AppContentView::updateProgressNotice);
    connect(&store, &Store::VorletStore::currentTaskProgressIndicatorChanged, this,
            &AppContentView::updateProgressNotice);
    showContent();
    updateProgressNotice();
}

// Answers from the model's content and not from the page on screen; the posts page has no prompt
// and gives an empty string.
QString AppContentView::visibleText() const
{
    switch (m_model.content()) {
    case AppContentViewModel::Content::CreateFirstSite:
        return m_createFirstSite->text();
    case AppContentViewModel::Content::DropHint:
        return m_dropHint->text();
    case AppContentViewModel::Content::NoContent:
        return m_noContent->text();
    case AppContentViewModel::Content::Posts:
        return {};
    }
    return {};
}

void AppContentView::addToolBarItems(QToolBar *toolBar)
{
    auto *actionButton = new QToolButton(toolBar);
    actionButton->setIcon(Views::SymbolIcons::icon(u"ellipsis.circle"_s));
    actionButton->setToolTip(Tr::tr("Action"));
    actionButton->setPopupMode(QToolButton::InstantPopup);
    // Hides the arrow that the style would draw beside the icon for a button with a menu.
    actionButton->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0; }"_s);
    auto *actionMenu = new QMenu(actionButton);
    actionMenu->addAction(Tr::tr("Copy IPNS"), &m_model, &AppContentViewModel::copyIPNS);
    actionButton->setMenu(actionMenu);
    toolBar->addWidget(actionButton);

    QAction *info = toolBar->addAction(Views::SymbolIcons::icon(u"info.circle"_s), Tr::tr("Show Info"));
    info->setToolTip(Tr::tr("Show Info"));
    connect(info, &QAction::triggered, &m_model, &AppContentViewModel::showInfo);

    QAction *share = toolBar->addAction(Views::SymbolIcons::icon(u"square.and.arrow.up"_s), Tr::tr("Share Site"));
    share->setToolTip(Tr::tr("Share Site"));
    // The button that the toolbar made for this action is looked up at the click, to serve as the
    // anchor of the sharing picker.
    connect(share, &QAction::triggered, this, [this, toolBar, share] { shareSite(toolBar->widgetForAction(share)); });

    QAction *newPost = toolBar->addAction(Views::SymbolIcons::icon(u"plus"_s), Tr::tr("New Post"));
    newPost->setToolTip(Tr::tr("New Post"));
    connect(newPost, &QAction::triggered, &m_model, &AppContentViewModel::newPost);
}

void AppContentView::shareSite(QWidget *anchor)
{
    const std::optional<QUrl> item = m_model.shareItem();
    // The model gives no item when no own site is selected, and then no picker opens.
    if (!item)
        return;
    Views::SharingServicePicker::show({QVariant(*item)}, anchor);
}

void AppContentView::showContent()
{
    // This must come before the focus call below, since a disabled button cannot take the focus.
    // While a site is being created the button stays disabled; the store's change signal leads
    // back here to enable it.
    m_createFirstSite->setEnabled(!m_model.store().isCreatingVorlet());
    switch (m_model.content()) {
    case AppContentViewModel::Content::CreateFirstSite:
        m_pages->setCurrentIndex(0);
        m_createFirstSite->setFocus();
        break;
    case AppContentViewModel::Content::DropHint:
        m_pages->setCurrentWidget(m_dropHint);
        break;
    case AppContentViewModel::Content::Posts:
        // The grid gets its site before its page comes up, so the posts of the previous selection
        // do not show.
        m_grid->setSite(m_model.selectedOwnSite());
        m_pages->setCurrentWidget(m_grid);
        break;
    case AppContentViewModel::Content::NoContent:
        m_pages->setCurrentWidget(m_noContent);
        break;
    }
    // For the other contents the grid lets go of its site, so it does not keep one that is no
    // longer selected or has no posts.
    if (m_model.content() != AppContentViewModel::Content::Posts)
        m_grid->setSite(nullptr);
}

void AppContentView::updateProgressNotice()
{
    const Store::VorletStore &store = m_model.store();
    m_progressText->setText(store.currentTaskMessage());
    const Store::TaskProgressIndicatorType type = store.currentTaskProgressIndicator();
    // At most one of the two is visible: the spinner for progress, the check mark for done. Any
    // other type leaves the text alone.
    m_spinner->setVisible(type == Store::TaskProgressIndicatorType::progress);
    m_progressSymbol->setVisible(type == Store::TaskProgressIndicatorType::done);
    if (type == Store::TaskProgressIndicatorType::done)
        m_progressSymbol->setPixmap(
            Views::SymbolIcons::icon(u"checkmark.circle.fill"_s, QColor(0x34, 0xc7, 0x59)).pixmap(16, 16));
    // A new message can change the notice's width, so a visible one is centred again. A hidden one
    // can wait, because showNotice() places it first.
    if (m_progressNotice->isVisible())
        placeNotices();
}

// Slides and fades a notice over 200 ms, between its resting place and a point 30 pixels lower.
// Showing runs upwards from transparent to opaque, hiding runs the other way.
void AppContentView::showNotice(QWidget *notice, bool visible)
{
    auto *effect = static_cast<QGraphicsOpacityEffect *>(notice->graphicsEffect());
    // Placing comes first because the position read next is taken as the resting place; an earlier
    // slide may have left the notice lower.
    placeNotices();
    const QPoint rest = notice->pos();
    const QPoint below = rest + QPoint(0, 30);
    auto *fade = new QPropertyAnimation(effect, "opacity", notice);
    auto *move = new QPropertyAnimation(notice, "pos", notice);
    for (QPropertyAnimation *animation : {fade, move}) {
        animation->setDuration(200);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    fade->setStartValue(visible ? 0.0 : 1.0);
    fade->setEndValue(visible ? 1.0 : 0.0);
    move->setStartValue(visible ? below : rest);
    move->setEndValue(visible ? rest : below);
    if (visible) {
        notice->show();
        notice->raise();
        m_progressNotice->raise(); // the progress notice lies on top where both show
    } else {
        // The notice is hidden only when its fade ends, otherwise it would vanish at once with no
        // animation. Placing it again undoes the slide's offset.
        connect(fade, &QPropertyAnimation::finished, notice, [this, notice] {
            notice->hide();
            placeNotices();
        });
    }
    // Each call makes new animations, which delete themselves when they stop; the notice as their
    // parent frees them if it is destroyed earlier.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

// Centres both notices at the same spot near the lower edge, sizing them to their text first. In a
// view of 800 by 600, a notice of 200 by 40 goes to x = (800 - 200) / 2 = 300 and y = 600 - 40 -
// 10 + 6 = 556.
void AppContentView::placeNotices()
{
    for (QWidget *notice : {m_copiedNotice, m_progressNotice}) {
        notice->adjustSize();
        notice->move((width() - notice->width()) / 2, height() - notice->height() - noticeBottomMargin + 6);
    }
}

// Show events can come repeatedly, for instance after the window was minimised; appeared() allows
// for that by leaving a running timer alone.
void AppContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model.appeared();
}

void AppContentView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model.disappeared();
}

void AppContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeNotices();
}

void AppContentView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Views::AppPalette::textBackground());
}

// Refuses while a quick share is under way, so a drop cannot start a second one over it.
bool AppContentView::canAcceptDrop(const QMimeData *data) const
{
    // Only a drag that holds a picture starts a post (its PDFs and movies come along).
    return !m_model.store().isQuickSharing() && Writer::DroppedFiles::hasImage(data);
}

// Tests the data again instead of relying on the drag's entry: the quick-sharing flag can change
// in between, and this can also be called directly. False means that nothing was started.
bool AppContentView::performDrop(const QMimeData *data)
{
    if (!canAcceptDrop(data))
        return false;
    startQuickPost(m_services, m_model.store(), postFilesIn(data), window());
    return true;
}

void AppContentView::dragEnterEvent(QDragEnterEvent *event)
{
    if (canAcceptDrop(event->mimeData())) {
        // Forces a copy, so the source keeps its files even if it proposed a move. Plain accept()
        // is needed here, as acceptProposedAction() would put the proposed action back.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Needs no test of the data: Qt sends move events only to a widget that accepted the drag when it
// entered.
void AppContentView::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void AppContentView::dropEvent(QDropEvent *event)
{
    if (performDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace Vorlet::App
