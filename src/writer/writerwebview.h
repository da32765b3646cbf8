#pragma once

#include <QTimer>
#include <QWidget>

namespace Vorlet::Views {
class SafeWebView;
}

namespace Vorlet::Writer {

class DraftModel;

// The writer's preview pane: the draft's rendered "preview.html", served from the draft's
// attachments folder and nothing else, kept at the editor's scroll position. Clicked http and
// https links open in the desktop's browser; the pane stays on the preview.
class WriterWebView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterWebView)
public:
    explicit WriterWebView(DraftModel &draft, QWidget *parent = nullptr);
    ~WriterWebView() override;

    Views::SafeWebView *webView() const { return m_web; }
    // Loads the preview again (coalesced within one turn of the event loop); the page comes
    // back at the editor's place, not at the top.
    void refresh();
    // Sends the editor's scroll position to the page as it stands.
    void sendScrollPosition();
    // "scrollPosition(<the offset, shortest form>);"
    static QString scrollScript(float offset);

Q_SIGNALS:
    void loaded(bool ok);

private:
    void reload();

    DraftModel &m_draft;
    QString m_draftId; // for the last line, when the draft may be gone
    Views::SafeWebView *m_web = nullptr;
    QTimer m_reload;
};

} // namespace Vorlet::Writer
