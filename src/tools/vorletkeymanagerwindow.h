#pragma once

#include <QCoroTask>
#include <QMainWindow>
#include <QSize>

class QAction;
class QLabel;
class QStackedWidget;
class QTableWidget;

namespace Vorlet::Tools {

class VorletKeyManagerViewModel;

// "Key Manager": the keys of one's own sites, in the keystore or not, in the keychain or not,
// with Sync, Import, Export and Reload on the selected key. No menu opens it in this edition.
class VorletKeyManagerWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletKeyManagerWindow)
public:
    // Its frame is kept in the settings under this name.
    static constexpr auto frameName = "Vorlet Key Manager Window";
    static constexpr QSize firstSize{720, 360};

    explicit VorletKeyManagerWindow(VorletKeyManagerViewModel &model, QWidget *parent = nullptr);

    [[nodiscard]] QAction *action(const QString &identifier) const;
    [[nodiscard]] QTableWidget *table() const { return m_table; }

    // The toolbar's work; each shows its failure alert and ends with `actionDone`.
    QCoro::Task<> reload();
    QCoro::Task<> sync();
    QCoro::Task<> importKey();
    QCoro::Task<> exportKey();

Q_SIGNALS:
    void actionDone();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupToolbar();
    void reloadTable();
    void validateToolbar();
    void alert(const QString &title, const QString &text);

    VorletKeyManagerViewModel &m_model;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_reloading = nullptr;
    QTableWidget *m_table = nullptr;
    bool m_filling = false;
};

} // namespace Vorlet::Tools
