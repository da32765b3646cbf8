/*
 * Turns the typed text into an address on the local gateway and hands it to the desktop, or says
 * beside the button why it does not. open() is the centre: it parses the field, then asks the node
 * whether it is online. When the node is switched off, startNodeAndOpen() switches it on and
 * openOnceOnline() waits for one of two signals, coming back to open() on success. One label,
 * m_detected, carries both the recognised kind and the reasons, so the latest message replaces the
 * one before.
 */
#include "ipfsopenview.h"

#include "ipfsresourceaddress.h"
#include "tr.h"

#include <ipfs/ipfsstate.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/desktopopener.h>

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

// The node is held in a QPointer: once it is destroyed it reads as null, and the form then behaves
// as if no node had been given.
IPFSOpenView::IPFSOpenView(Gateway gateway, Ipfs::IPFSState *node, QWidget *parent)
    : QWidget(parent)
    , m_gateway(std::move(gateway))
    , m_node(node)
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
    // Room for the longest kind detectType() returns; the longer reasons wrap instead of widening
    // the form.
    m_detected->setMinimumWidth(QFontMetrics(caption).horizontalAdvance(u"DNSLink "_s));
    m_detected->setWordWrap(true);
    showDetected(u" "_s, false);
    m_open = new QPushButton(Tr::tr("Open"), this);
    m_startNode = new QPushButton(Tr::tr("Start IPFS Node and Open"), this);
    m_startNode->setObjectName(u"startNode"_s);
    m_startNode->hide();
    status->addWidget(m_detected, 1);
    status->addWidget(m_startNode);
    status->addWidget(m_open);
    column->addLayout(status);
    setMinimumWidth(450);
    setMaximumWidth(680);

    // An edit withdraws the offer to start the node and replaces the reason of a refused open, as
    // both belonged to the earlier text. A wait already running goes on and will open the text as
    // it then stands.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_startNode->hide();
        showDetected(detectType(text), false);
    });
    connect(m_startNode, &QPushButton::clicked, this, &IPFSOpenView::startNodeAndOpen);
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

// Only parses, without asking the node. Text that parse() refuses gives the blank, so a half-typed
// address shows no error until the user tries to open it.
QString IPFSOpenView::detectType(const QString &text)
{
    switch (IPFSResourceAddress::parse(text).kind) {
    case IPFSResourceAddress::Kind::IPNSKey:
        return u"IPNS"_s;
    case IPFSResourceAddress::Kind::CIDv1:
        return u"CIDv1"_s;
    case IPFSResourceAddress::Kind::CIDv0:
        return u"CIDv0"_s;
    case IPFSResourceAddress::Kind::ENS:
        return u"ENS"_s;
    case IPFSResourceAddress::Kind::DNSLink:
        return u"DNSLink"_s;
    case IPFSResourceAddress::Kind::Invalid:
        break;
    }
    return u" "_s;
}

// The colour is set at each call, so a kind shown after a problem does not keep the error colour.
void IPFSOpenView::showDetected(const QString &text, bool problem)
{
    m_detected->setText(text);
    QPalette palette = m_detected->palette();
    palette.setColor(QPalette::WindowText, problem ? Views::AppPalette::errorText() : Views::AppPalette::secondaryText());
    m_detected->setPalette(palette);
}

// open() uses this too after refusing an address, so the rejected text can be typed over at once.
void IPFSOpenView::selectField()
{
    m_field->selectAll();
    m_field->setFocus(Qt::ActiveWindowFocusReason);
}

void IPFSOpenView::open()
{
    const IPFSResourceAddress address = IPFSResourceAddress::parse(destination());
    // contentPath() begins with a slash, so the gateway's base must end without one: a CID
    // followed by /a becomes the base, /ipfs/, the CID and /a. Strict mode refuses a malformed
    // escape such as %zz instead of repairing it. For a refused address the result is meaningless,
    // and the check below discards it.
    const QUrl url(m_gateway() + address.contentPath(), QUrl::StrictMode);
    if (!address.isValid() || !url.isValid()) {
        showDetected(address.isValid() ? Tr::tr("The address cannot be opened.") : address.problem, true);
        selectField();
        return;
    }
    // Nothing answers there: the browser would only show an error.
    if (m_node && !m_node->online()) {
        if (m_node->isSwitchedOffByUser()) {
            showDetected(Tr::tr("The IPFS node is switched off."), true);
            // startNodeAndOpen() disables the button while a start is under way, so showing it
            // alone would not make it usable.
            m_startNode->setEnabled(true);
            m_startNode->show();
        } else if (m_node->isOperating()) {
            showDetected(Tr::tr("The IPFS node is starting. Open the address again once it is online."), true);
            m_startNode->hide();
        } else {
            // Its reason is a sentence of its own that names the node, and says when the next try
            // to start it comes.
            const QString reason = m_node->reasonIPFSNotRunning();
            showDetected(reason.isEmpty() ? Tr::tr("The IPFS node is not running.") : reason, true);
            m_startNode->hide();
        }
        return;
    }
    m_startNode->hide();
    if (url.scheme() == u"http"_s && url.host() == u"127.0.0.1"_s)
        Views::DesktopOpener::open(url);
    Q_EMIT closeRequested();
}

void IPFSOpenView::startNodeAndOpen()
{
    if (!m_node)
        return;
    // Keeps a second click from starting the node again while the first start is pending.
    m_startNode->setEnabled(false);
    showDetected(Tr::tr("Starting the IPFS node..."), false);
    // The form is the context object, so the callback does not run once the form is gone.
    QCoro::connect(m_node->switchOn(), this, [this](const Result<> &started) {
        // Done for both outcomes: after a failure the button is still visible and can be clicked
        // again.
        m_startNode->setEnabled(true);
        if (!started) {
            showDetected(started.error().message, true);
            return;
        }
        m_startNode->hide();
        openOnceOnline();
    });
}

void IPFSOpenView::openOnceOnline()
{
    // Drops the connections of an earlier wait; otherwise two starts would open the address twice.
    stopWaiting();
    // Checked before connecting, because a node that is already online may not signal the change
    // again.
    if (!m_node || m_node->online()) {
        open();
        return;
    }
    // The launch returns once the node's program runs; it answers a moment later, or fails and
    // gives its reason.
    m_waiting = connect(m_node, &Ipfs::IPFSState::onlineChanged, this, [this] {
        // The signal only tells of a change, so the state is read from the node; if it is not
        // online, the wait goes on.
        if (m_node && m_node->online()) {
            // Ends the wait before opening, or the node's next return online would open the
            // address again.
            stopWaiting();
            open();
        }
    });
    m_waitingFailure = connect(m_node, &Ipfs::IPFSState::reasonIPFSNotRunningChanged, this, [this] {
        // An empty reason is no failure, so the wait continues.
        if (m_node && !m_node->reasonIPFSNotRunning().isEmpty()) {
            stopWaiting();
            showDetected(m_node->reasonIPFSNotRunning(), true);
        }
    });
}

// Disconnecting an unset or already cut connection does nothing, so this may be called with no
// wait running.
void IPFSOpenView::stopWaiting()
{
    disconnect(m_waiting);
    disconnect(m_waitingFailure);
}

} // namespace Vorlet::Tools
