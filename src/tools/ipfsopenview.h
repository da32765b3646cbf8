#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Vorlet::Tools {

// The form of "Open IPFS Resource": a CID, an IPNS name or an ENS name, opened through the
// local gateway in the browser. Shows the kind it recognises while the user types.
class IPFSOpenView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IPFSOpenView)
public:
    using Gateway = std::function<QString()>;

    // `gateway` gives the local gateway's base address when the form opens something.
    explicit IPFSOpenView(Gateway gateway, QWidget *parent = nullptr);

    [[nodiscard]] QString destination() const;
    [[nodiscard]] QString detectedType() const;
    // Opens the text through the gateway (when it makes a valid address), then asks to close.
    void open();

    // The kind of identifier ("IPNS", "CIDv1", "CIDv0", "ENS"), else a single space.
    [[nodiscard]] static QString detectType(const QString &text);
    // "/ipfs/" for the two CID forms, "/ipns/" for everything else.
    [[nodiscard]] static QString pathFor(const QString &text);

Q_SIGNALS:
    void closeRequested();

private:
    Gateway m_gateway;
    QLineEdit *m_field = nullptr;
    QLabel *m_detected = nullptr;
    QPushButton *m_open = nullptr;
};

} // namespace Vorlet::Tools
