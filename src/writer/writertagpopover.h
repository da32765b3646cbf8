#pragma once

#include <model/jsonreader.h>

#include <QFrame>
#include <QMap>

class QLineEdit;

namespace Vorlet::Views {
class FlowLayout;
}

namespace Vorlet::Writer {

// The writer's tag popover, 280 wide: the draft's tags (a click removes one), a field to add a
// tag, and the site's previously used tags with their counts (a click adds one).
class WriterTagPopover final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterTagPopover)
public:
    static constexpr int popoverWidth = 280;

    WriterTagPopover(Model::StringMap tags, QMap<QString, qint64> availableTags, QWidget *parent = nullptr);

    Model::StringMap tags() const { return m_tags; }
    QLineEdit *entry() const { return m_entry; }
    void popUp(QWidget *anchor);

    // The tag rules. The typed text, trimmed, goes in under its slug and the field empties;
    // an empty slug, or a text that already is a key, changes nothing; another tag with that
    // slug is kept, and the reason goes to `refusal`.
    static bool addNewTag(Model::StringMap &tags, QString &newTag, QString *refusal = nullptr);
    static void removeTag(Model::StringMap &tags, const QString &text);
    static bool addPreviouslyUsedTag(Model::StringMap &tags, const QString &text, QString *refusal = nullptr);

Q_SIGNALS:
    void tagsChanged(const Model::StringMap &tags);

private:
    void reloadTags();
    void setTags(Model::StringMap tags);
    void addTyped();

    Model::StringMap m_tags;
    QMap<QString, qint64> m_availableTags;
    Views::FlowLayout *m_chips = nullptr;
    QLineEdit *m_entry = nullptr;
};

} // namespace Vorlet::Writer
