#pragma once

#include <QWidget>

namespace Vorlet::Media {

class VorletDownloadsView;
class VorletDownloadsViewModel;

// The "Downloads" window: the shared downloads list, 320 x 480 points centred on the screen
// at first, at least 320 x 480 and at most 640 wide; its frame is kept between openings. It is
// gone once closed; a new one shows the same list.
class VorletDownloadsWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletDownloadsWindow)

public:
    explicit VorletDownloadsWindow(VorletDownloadsViewModel &model);
    [[nodiscard]] VorletDownloadsView *downloadsView() const { return m_view; }

    static constexpr auto frameKey = "Vorlet Downloads Window";

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    VorletDownloadsView *m_view = nullptr;
};

} // namespace Vorlet::Media
