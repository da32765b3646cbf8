#pragma once

#include <QList>
#include <QUrl>

class QMimeData;
class QWidget;

namespace Vorlet::Writer {

class VorletQuickShareViewModel;

// The drop target of the open composer: a drag with at least one picture is taken, and its
// pictures, PDF documents and movies start the post afresh. Holds no state of its own.
class VorletQuickShareDropDelegate final
{
public:
    explicit VorletQuickShareDropDelegate(VorletQuickShareViewModel &model) : m_model(model) {}

    static bool validateDrop(const QMimeData *data);
    static QList<QUrl> loadDroppedURLs(const QMimeData *data);
    // Always takes a valid drop; the files are handed on after the drop has returned. When
    // preparing fails, "Failed to Add Attachments" tells why, on `alertParent`.
    bool performDrop(const QMimeData *data, QWidget *alertParent);

private:
    VorletQuickShareViewModel &m_model;
};

} // namespace Vorlet::Writer
