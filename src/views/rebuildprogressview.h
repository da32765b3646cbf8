#pragma once

#include <views/widgets/avatarview.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace Vorlet::Views {

// The own site a rebuild shows in its title.
struct RebuildingSite
{
    QString name;
    AvatarContent avatar; // the picture, else the initials on the site's gradient
};

// Where the progress view reads the rebuild from: the store's counter of article builds the
// rebuild expects, and the own site selected in the sidebar (nothing when the selection is a
// followed site or a smart list).
struct RebuildProgressSource
{
    std::function<qint64()> rebuildTasks;
    std::function<std::optional<RebuildingSite>()> selectedOwnSite;
};

// The sheet shown while a site is rebuilt: which site, how many article builds are done out
// of how many, and a bar. The total is read once, when the view is shown; every article-built
// notification, from any thread, counts one more.
class RebuildProgressView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RebuildProgressView)
public:
    explicit RebuildProgressView(RebuildProgressSource source, QWidget *parent = nullptr);

    [[nodiscard]] qint64 completed() const { return m_completed; }
    [[nodiscard]] qint64 total() const { return m_total; }
    // Percent done, 0 to 100.
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString counterText() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadTotal();
    void countBuiltArticle();
    void updateTitle();
    void updateCounter();

    RebuildProgressSource m_source;
    qint64 m_completed = 0;
    qint64 m_total = 0;
    double m_progress = 0;
    AvatarView *m_avatar = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_counter = nullptr;
    QProgressBar *m_bar = nullptr;
};

} // namespace Vorlet::Views
