#pragma once

#include <QLineEdit>

namespace Vorlet::Writer {

// A one-line text field without border or background of its own, in the system font of size
// 15, with a placeholder and no completions: the writer's title field.
class CLTextFieldView final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CLTextFieldView)
public:
    explicit CLTextFieldView(const QString &placeholder, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyLook();
};

} // namespace Vorlet::Writer
