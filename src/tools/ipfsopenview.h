#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Vorlet::Ipfs {
class IPFSState;
}

namespace Vorlet::Tools {

// The form of "Open IPFS Resource": a CID, an IPNS name or an ENS name (bare, as ipfs:// or
// ipns://, as a content path or on a gateway), opened through the local gateway in the browser.
// Shows the kind it recognises while the user types, and what is wrong when it cannot open.
// With the local node not online it opens nothing and says why: switched off (then it offers to
// start the node and opens the address), starting, or failed and when it is tried again.
class IPFSOpenView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IPFSOpenView)
public:
    using Gateway = std::function<QString()>;

    // `gateway` gives the local gateway's base address when the form opens something; `node`,
    // when given, is asked whether the node is online and, if not, why.
    explicit IPFSOpenView(Gateway gateway, Ipfs::IPFSState *node = nullptr, QWidget *parent = nullptr);

    [[nodiscard]] QString destination() const;
    // The kind recognised, or after a refused open the reason.
    [[nodiscard]] QString detectedType() const;
    // Opens the text through the gateway and asks to close; text that names nothing to open
    // stays, with the reason beside the button.
    void open();
    // A fresh start when the window comes up: the text selected, so typing replaces it.
    void selectField();
    // Starts the node as the status panel's switch does, then opens the address.
    void startNodeAndOpen();
    [[nodiscard]] QPushButton *startNodeButton() const { return m_startNode; }

    // The kind of identifier ("IPNS", "CIDv1", "CIDv0", "ENS", "DNSLink"), else a single space.
    [[nodiscard]] static QString detectType(const QString &text);

Q_SIGNALS:
    void closeRequested();

private:
    void showDetected(const QString &text, bool problem);
    // Opens the address once the node that was just started answers.
    void openOnceOnline();
    void stopWaiting();

    Gateway m_gateway;
    QPointer<Ipfs::IPFSState> m_node;
    QLineEdit *m_field = nullptr;
    QLabel *m_detected = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_startNode = nullptr;
    QMetaObject::Connection m_waiting; // while a started node is awaited: its coming online
    QMetaObject::Connection m_waitingFailure; // and its failure
};

} // namespace Vorlet::Tools
