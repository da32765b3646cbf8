/*
 * Lays out a fixed-size sheet whose middle box holds up to two identifier rows, built from the
 * site's record. The constructor makes the frame once; the rows are thrown away and built again on
 * each change of the site, so the row pointers are valid only until the next rebuild. The buttons
 * of a row hand a copy of its identifier to the static open and copy functions, which need no
 * sheet. OK only emits a signal, and whoever shows the sheet has to close it.
 */
#include "myvorletipnsview.h"

#include "identifiercheck.h"
#include "tr.h"

#include <model/ipfsgateway.h>
#include <model/myvorletmodel.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/helplinkbutton.h>
#include <views/widgets/myvorletlabelview.h>
#include <views/widgets/symbolicons.h>

#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

QString MyVorletIPNSView::gatewayHost()
{
    // A missing setting and an empty one both read as an empty string, and both fall back to the
    // built-in gateway. The setting is read on each call, so a new host applies from the next
    // click.
    const QString stored = QSettings().value(QString::fromLatin1(gatewayHostKey)).toString();
    return stored.isEmpty() ? Model::IPFSGateways::domain(Model::IPFSGateway::Sucks) : stored;
}

QUrl MyVorletIPNSView::helpLink()
{
    return QUrl(u"https://vorlet.net/guides/ipns-and-cid"_s);
}

MyVorletIPNSView::MyVorletIPNSView(Model::MyVorletModel *site, QWidget *parent)
    : QWidget(parent)
    , m_site(site)
{
    // The same size as sizeHint() gives; change both together. The margins of 20 leave 580 by 148
    // pixels for the content.
    setFixedSize(620, 188);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new Views::MyVorletLabelView(site, {}, this));
    header->addStretch();
    stack->addLayout(header);

    auto *group = new QGroupBox(this);
    m_box = new QVBoxLayout(group);
    m_box->setContentsMargins(8, 8, 8, 8);
    m_box->setSpacing(10);
    stack->addWidget(group, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bottom->addWidget(new Views::HelpLinkButton(helpLink(), this));
    bottom->addStretch();
    auto *ok = new QPushButton(Tr::tr("OK"), this);
    ok->setMinimumWidth(50 + 24);
    ok->setDefault(true);
    // A plain QWidget does not close on Escape as a QDialog does, so the key is bound to the
    // button and takes the same path as a click.
    ok->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(ok, &QPushButton::clicked, this, &MyVorletIPNSView::dismissRequested);
    bottom->addWidget(ok);
    stack->addLayout(bottom);

    if (site)
        connect(site, &Model::MyVorletModel::changed, this, &MyVorletIPNSView::rebuildRows);
    // Fills the box for the first time, since the signal connected above reports later changes
    // only. Without a site the box stays empty.
    rebuildRows();
}

// The row pointer doubles as the flag: it is set only while the last rebuild made a row.
bool MyVorletIPNSView::showsIPNSRow() const
{
    return m_ipnsRow != nullptr;
}

bool MyVorletIPNSView::showsCIDRow() const
{
    return m_cidRow != nullptr;
}

void MyVorletIPNSView::rebuildRows()
{
    // An item taken out of the layout belongs to the caller, so the widget and the item are
    // deleted separately. A stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_box->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Cleared before the early return below, or showsIPNSRow() and showsCIDRow() would go on
    // reporting deleted rows.
    m_ipnsRow = nullptr;
    m_cidRow = nullptr;
    if (!m_site)
        return;
    const QString ipns = m_site->record().ipns;
    // The letter is the multibase prefix of base36, the usual form of an IPNS name. An empty name,
    // or one in another form, gets no row.
    if (ipns.startsWith(u'k')) {
        m_ipnsRow = identifierRow(Tr::tr("IPNS"), ipns, Tr::tr("Open IPNS in Public Gateway"),
                                  Tr::tr("Copy IPNS to clipboard"));
        m_box->addWidget(m_ipnsRow);
    }
    if (const std::optional<QString> cid = m_site->record().lastPublishedCID) {
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        m_box->addWidget(divider);
        m_cidRow = identifierRow(Tr::tr("CID"), *cid, Tr::tr("Open CID in Public Gateway"),
                                 Tr::tr("Copy CID to clipboard"));
        m_box->addWidget(m_cidRow);
    } else {
        // Without a CID row the stretch takes the spare height and keeps the IPNS row at the top.
        m_box->addStretch();
    }
}

QWidget *MyVorletIPNSView::identifierRow(const QString &caption, const QString &value, const QString &openTip,
                                         const QString &copyTip)
{
    // Made without a parent: the caller must add the row to a layout, which gives it to the group
    // box. Labels and buttons are children of the row and go with it.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *captionLabel = new QLabel(caption, row);
    // Sizes as the desktop's pixels: the identifiers fit the sheet's width in one line.
    QFont bold = captionLabel->font();
    bold.setPixelSize(12);
    bold.setBold(true);
    captionLabel->setFont(bold);
    // One width for both captions, so that the two identifiers start in the same column.
    captionLabel->setFixedWidth(40);
    layout->addWidget(captionLabel);

    auto *valueLabel = new QLabel(value, row);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    valueLabel->setFont(mono);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    valueLabel->setObjectName(u"identifier"_s);
    layout->addWidget(valueLabel);
    layout->addStretch();

    const auto button = [row](const QString &symbol, const QString &tip) {
        auto *b = new QToolButton(row);
        b->setIcon(Views::SymbolIcons::icon(symbol));
        b->setToolTip(tip);
        // The button shows only an icon, so a screen reader needs the tip as its name.
        b->setAccessibleName(tip);
        b->setAutoRaise(true);
        b->setIconSize(QSize(16, 16));
        return b;
    };
    QToolButton *open = button(u"globe"_s, openTip);
    // The identifier is captured by value because the click comes long after the reference
    // parameter is gone.
    connect(open, &QToolButton::clicked, row, [value] { openInGateway(value); });
    layout->addWidget(open);
    QToolButton *copy = button(u"doc.on.doc"_s, copyTip);
    connect(copy, &QToolButton::clicked, row, [value] { copyToClipboard(value); });
    layout->addWidget(copy);
    return row;
}

void MyVorletIPNSView::openInGateway(const QString &identifier)
{
    // When no gateway address can be formed from the identifier and host, the click does nothing.
    if (const std::optional<QUrl> url = subdomainGatewayURL(identifier, gatewayHost()))
        Views::DesktopOpener::open(*url);
}

void MyVorletIPNSView::copyToClipboard(const QString &identifier)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(identifier);
}

} // namespace Vorlet::App
