#include "ipfsopenview.h"

#include "tr.h"

#include <views/apppalette.h>
#include <views/desktopopener.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Tools {

static constexpr int padding = 10;

IPFSOpenView::IPFSOpenView(Gateway gateway, QWidget *parent)
    : QWidget(parent)
    , m_gateway(std::move(gateway))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(10);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(Tr::tr("Open CID, IPNS, or ENS with the local IPFS gateway"));
    m_field->setClearButtonEnabled(false);
    m_field->setAttribute(Qt::WA_InputMethodEnabled, false);
    column->addWidget(m_field);
    auto *status = new QHBoxLayout;
    m_detected = new QLabel(u" "_s, this);
    QFont caption = m_detected->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_detected->setFont(caption);
    m_detected->setMinimumWidth(QFontMetrics(caption).horizontalAdvance(u"CIDv1 "_s));
    QPalette secondary = m_detected->palette();
    secondary.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    m_detected->setPalette(secondary);
    m_open = new QPushButton(Tr::tr("Open"), this);
    status->addWidget(m_detected);
    status->addStretch(1);
    status->addWidget(m_open);
    column->addLayout(status);
    setMinimumWidth(450);
    setMaximumWidth(680);

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) { m_detected->setText(detectType(text)); });
    connect(m_field, &QLineEdit::returnPressed, this, &IPFSOpenView::open);
    connect(m_open, &QPushButton::clicked, this, &IPFSOpenView::open);
}

QString IPFSOpenView::destination() const
{
    return m_field->text();
}

QString IPFSOpenView::detectedType() const
{
    return m_detected->text();
}

// Real base36 IPNS keys (ed25519 in a libp2p-key CID) begin "k51qzi5uqu5" and are 62 long.
static bool isIpnsKey(const QString &text)
{
    return text.startsWith(u"k51qzi"_s) && text.size() == 62;
}
static bool isCidV1(const QString &text)
{
    return text.startsWith(u"bafy"_s) && text.size() == 59;
}
static bool isCidV0(const QString &text)
{
    return text.startsWith(u"Qm"_s) && text.size() == 46;
}

QString IPFSOpenView::detectType(const QString &text)
{
    if (isIpnsKey(text))
        return u"IPNS"_s;
    if (isCidV1(text))
        return u"CIDv1"_s;
    if (isCidV0(text))
        return u"CIDv0"_s;
    if (text.endsWith(u".eth"_s))
        return u"ENS"_s;
    return u" "_s;
}

QString IPFSOpenView::pathFor(const QString &text)
{
    return isCidV1(text) || isCidV0(text) ? u"/ipfs/"_s : u"/ipns/"_s;
}

void IPFSOpenView::open()
{
    const QString text = destination();
    const QUrl url(m_gateway() + pathFor(text) + text, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == u"http"_s && url.host() == u"127.0.0.1"_s)
        Views::DesktopOpener::open(url);
    Q_EMIT closeRequested();
}

} // namespace Vorlet::Tools
