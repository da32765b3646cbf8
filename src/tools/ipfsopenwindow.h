#pragma once

#include <QWidget>

namespace Vorlet::Ipfs {
class IPFSState;
}

namespace Vorlet::Tools {

class IPFSOpenView;

// The "Open IPFS Resource" window. Opening something closes (hides) it; the application's
// window holder keeps it, so the text is still there at the next showing.
class IPFSOpenWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IPFSOpenWindow)
public:
    // Where the window's place is kept between showings and runs.
    static constexpr auto frameName = "IPFSOpenWindow";

    explicit IPFSOpenWindow(Ipfs::IPFSState &state, QWidget *parent = nullptr);
    [[nodiscard]] IPFSOpenView *form() const { return m_form; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    IPFSOpenView *m_form = nullptr;
};

} // namespace Vorlet::Tools
