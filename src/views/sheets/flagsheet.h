#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

namespace Vorlet::Views {

// A window-modal sheet bound to one of the store's flags: when the flag becomes true the sheet
// is made from the current state and shown; however it closes, the flag ends false. A content
// with a dismissRequested() signal closes the sheet with it; no content gives an empty sheet.
class FlagSheet final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlagSheet)
public:
    struct Binding
    {
        std::function<bool()> get;
        std::function<void(bool)> set;
        std::function<QWidget *()> makeContent;
    };

    // `changed` is the flag's NOTIFY signal on `source`.
    template<typename Source, typename Signal>
    FlagSheet(QWidget *window, Source *source, Signal changed, Binding binding)
        : QObject(window)
        , m_window(window)
        , m_binding(std::move(binding))
    {
        connect(source, changed, this, &FlagSheet::flagChanged);
    }

    QDialog *dialog() const { return m_dialog; }

private:
    void flagChanged();

    QPointer<QWidget> m_window;
    Binding m_binding;
    QPointer<QDialog> m_dialog;
};

} // namespace Vorlet::Views
