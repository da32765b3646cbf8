#pragma once

#include <QString>

namespace Vorlet::Publish {

// The result of flipping one to-do item of an article's Markdown.
struct ToDoToggle
{
    enum class Outcome {
        Ignored,  // the item id carries no number: nothing changes, nothing is said
        NotFound, // no to-do item has that number
        Toggled,
    };
    Outcome outcome = Outcome::Ignored;
    QString content; // the new content when toggled
};

// Flips the task-list item that the article page calls `itemId` ("todo-item-" + its number):
// items are numbered from 1 in document order as the Markdown renderer finds them (any bullet,
// numbered, indented or quoted), and only that item's own box changes; every other character,
// line ends included, stays as it was.
ToDoToggle toggleToDoItem(const QString &content, const QString &itemId);

} // namespace Vorlet::Publish
