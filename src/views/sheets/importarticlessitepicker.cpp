/*
 * Shows the store's sites as clickable rows between a header and a footer band, and hands the
 * clicked site to a callback before accepting. Rows are built once, in the constructor, from the
 * list as it stands then. Building also collects the bands and descriptions whose colours derive
 * from the palette, and applyColors() tints them at the end and again on each palette change. The
 * dialog keeps a reference to the store, which must outlive it, and also closes when the store's
 * picker flag falls.
 */
#include "importarticlessitepicker.h"

#include <views/widgets/myvorletavatarview.h>

#include <model/myvorletmodel.h>
#include <store/articlepackage.h>
#include <store/vorletstore.h>

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static constexpr int bandHeight = 44;
static constexpr int avatarSize = 36;

ImportArticlesSitePicker::ImportArticlesSitePicker(Store::VorletStore &store, Choose choose, QWidget *parent)
    : QDialog(parent), m_store(store), m_choose(std::move(choose))
{
    // Blocks the parent window alone, not the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedSize(360, 480);
    const QString title = Store::ArticlePackage::pickerTitle(store.importingArticlesAsPosts);
    setWindowTitle(title);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QLabel(title, this);
    header->setObjectName(u"header"_s);
    header->setAlignment(Qt::AlignCenter);
    header->setFixedHeight(bandHeight);
    QFont headline = header->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    header->setFont(headline);
    m_bands.append(header);
    layout->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the width of the scroll area, so long descriptions wrap instead of
    // scrolling sideways.
    scroll->setWidgetResizable(true);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(12, 12, 12, 0);
    rows->setSpacing(0);
    for (Model::MyVorletModel *site : store.myVorlets())
        rows->addWidget(siteRow(site));
    // Takes up the height left over, so that a few rows stay at the top.
    rows->addStretch();
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    auto *footer = new QWidget(this);
    footer->setFixedHeight(bandHeight);
    m_bands.append(footer);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 0, 12, 0);
    auto *cancel = new QPushButton(tr("Cancel"), footer);
    cancel->setObjectName(u"cancel"_s);
    connect(cancel, &QPushButton::clicked, this, [this] {
        Store::ArticlePackage::cancelPicker(m_store);
        reject();
    });
    footerRow->addWidget(cancel);
    footerRow->addStretch();
    layout->addWidget(footer);

    // Must follow the building of header, rows and footer, because it colours the widgets they
    // have put into the two lists.
    applyColors();
    connect(&store, &Store::VorletStore::isShowingVorletPickerChanged, this, [this] {
        // The visibility check keeps this from finishing the dialog a second time when it has
        // already closed.
        if (!m_store.isShowingVorletPicker() && isVisible())
            done(QDialog::Accepted);
    });
}

// Blends each channel in a straight line, with amount from 0 (base) to 1 (over). White with black
// at 0.1 gives 0.9 per channel, a light grey. The result is opaque, as no alpha is passed on.
static QColor mixed(const QColor &base, const QColor &over, qreal amount)
{
    return QColor::fromRgbF(base.redF() * (1 - amount) + over.redF() * amount,
                            base.greenF() * (1 - amount) + over.greenF() * amount,
                            base.blueF() * (1 - amount) + over.blueF() * amount);
}

void ImportArticlesSitePicker::applyColors()
{
    // Both colours come from the dialog's own palette, which the tints below leave alone, so
    // repeated calls do not darken the bands step by step.
    const QColor window = palette().color(QPalette::Window);
    const QColor text = palette().color(QPalette::WindowText);
    // The bands: the text colour at a tenth over the window's; descriptions half way.
    for (QWidget *band : std::as_const(m_bands)) {
        QPalette p = palette();
        p.setColor(QPalette::Window, mixed(window, text, 0.1));
        band->setPalette(p);
        // A plain widget or label does not paint its palette's window colour unless told to.
        band->setAutoFillBackground(true);
    }
    for (QWidget *description : std::as_const(m_descriptions)) {
        // Inside a button a label draws in the button's text colour.
        QPalette p = palette();
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
            p.setColor(role, mixed(window, text, 0.55));
        description->setPalette(p);
    }
}

// The palettes set on child widgets send their events to those children, so applyColors() does not
// call itself again through here.
void ImportArticlesSitePicker::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// The row is one button with labels laid out inside it, so the whole area reacts to click and
// keyboard. As the button has no text of its own, the site's name is set as its accessible name.
QWidget *ImportArticlesSitePicker::siteRow(Model::MyVorletModel *site)
{
    auto *row = new QPushButton(this);
    row->setObjectName(u"site"_s);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setAccessibleName(site->name());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);

    AvatarView *avatar = myVorletAvatarView(site, AvatarLook::avatar(avatarSize), row);
    // Lets the mouse through to the button; otherwise a click on the picture would not choose the
    // site.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(avatar, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addStretch();
    auto *name = new QLabel(site->name(), row);
    texts->addWidget(name);
    if (!site->record().about.isEmpty()) {
        auto *about = new QLabel(site->record().about, row);
        about->setWordWrap(true);
        // Remembered for applyColors(), which gives descriptions their paler text.
        m_descriptions.append(about);
        texts->addWidget(about);
    }
    texts->addStretch();
    layout->addLayout(texts, 1);
    // Runs after the labels have been added, since it reaches only those that exist by now.
    for (QLabel *label : row->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setMinimumHeight(avatar->height() + 12);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A button's size hint does not count a layout placed inside it, so the height is worked out
    // here. With an avatar 36 high and a layout asking for 60, the row becomes 72; if the layout
    // asks for less than 36 it is 48.
    row->setFixedHeight(qMax(avatar->height(), layout->sizeHint().height()) + 12);

    // The site may be deleted while the picker is open; the click then does nothing and the picker
    // stays.
    QPointer<Model::MyVorletModel> guarded(site);
    connect(row, &QPushButton::clicked, this, [this, guarded] {
        if (!guarded)
            return;
        // The callback runs first, while the dialog is still open, and accept() closes it
        // afterwards.
        m_choose(guarded.data());
        accept();
    });
    return row;
}

} // namespace Vorlet::Views
