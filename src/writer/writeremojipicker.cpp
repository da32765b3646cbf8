/*
 * Lays out a fixed list of emoji as flat buttons in a grid. A click emits chosen() with the
 * button's text and closes the popup, which then deletes itself, so another choice needs a new
 * picker.
 */
#include "writeremojipicker.h"

#include "writerwidgets.h"

#include <QGridLayout>
#include <QToolButton>

namespace Vorlet::Writer {

QStringList WriterEmojiPicker::emoji()
{
    // Splitting at spaces keeps an entry whole when it takes several QChars, as 😀 does with its
    // surrogate pair. The space that ends the first two literals keeps neighbouring entries apart
    // where the lines join.
    static const QStringList characters = QString::fromUtf8(
        "😀 😃 😄 😁 😆 😅 😂 🙂 😉 😊 😇 🥰 😍 🤩 😘 😋 😜 🤔 🤨 😐 😏 😌 😴 😎 🤓 🧐 😮 😢 😭 😤 "
        "😡 🥳 🤯 😱 🙈 👋 👍 👎 👏 🙌 🙏 💪 ✌️ 👀 ❤️ 🧡 💛 💚 💙 💜 🖤 ✨ 🔥 ⭐ 🌟 ⚡ 🌈 ☀️ 🌙 ☕ "
        "🍕 🎉 🎁 🎵 🎧 📷 🎬 📚 ✏️ 📝 💡 🔗 📌 🚀 🌍 🏠 🌱 🌸 🐱 🐶 ✅ ❌ ⚠️ ❓ ➡️ 💬 🕒 📅 🔒 💯")
                                              .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return characters;
}

WriterEmojiPicker::WriterEmojiPicker(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(0);
    constexpr int columns = 10;
    const QStringList characters = emoji();
    for (int i = 0; i < characters.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setText(characters[i]);
        button->setFixedSize(30, 30);
        QFont font = button->font();
        font.setPixelSize(18);
        button->setFont(font);
        const QString character = characters[i];
        connect(button, &QToolButton::clicked, this, [this, character] {
            Q_EMIT chosen(character);
            close();
        });
        // Filled row by row: index 23 goes to row 2, column 3.
        grid->addWidget(button, i / columns, i % columns);
    }
}

void WriterEmojiPicker::popUp(QWidget *anchor)
{
    showPopoverBelow(this, anchor);
}

} // namespace Vorlet::Writer
