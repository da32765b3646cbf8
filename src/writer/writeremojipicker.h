#pragma once

#include <QFrame>

namespace Vorlet::Writer {

// A small character palette for the writer: a grid of emoji; a click hands one over.
class WriterEmojiPicker final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterEmojiPicker)
public:
    explicit WriterEmojiPicker(QWidget *parent = nullptr);

    static QStringList emoji();
    void popUp(QWidget *anchor);

Q_SIGNALS:
    void chosen(const QString &character);
};

} // namespace Vorlet::Writer
