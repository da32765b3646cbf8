#pragma once

#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;

namespace Vorlet::Views {
class SafeWebView;
}

namespace Vorlet::Render {

class Template;
class TemplateBrowserModel;

// The browser's middle pane: the selected template rendered with a demo article (mode 0) or a
// demo index page (mode 1), shown in a web view that reads only the preview folder. A change of
// selection, mode or template renders it again; clicked web links open in the browser.
class TemplatePreviewView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TemplatePreviewView)
public:
    explicit TemplatePreviewView(TemplateBrowserModel &model, QWidget *parent = nullptr);

    // Renders the template's page for the index and, when that worked, shows it under a new
    // address (a time stamp keeps the web view from showing an old copy). A template that does
    // not load, or whose page does not render, shows the reason in the preview's place.
    void loadPreview(const Template &entry, int index);
    // The reason shown in the preview's place, or nothing while the preview shows.
    std::optional<QString> shownProblem() const;

    // The address the web view is to show; empty while the placeholder shows.
    QUrl url() const { return m_url; }
    Views::SafeWebView *webView() const { return m_web; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void selectionChanged();
    void loadSelected(int index);
    void loadUrl();
    void notified(const QString &name, const QVariant &object);
    void showProblem(const Template &entry, const QString &reason);

    TemplateBrowserModel &m_model;
    QStackedLayout *m_stack = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_problem = nullptr;
    QLabel *m_problemText = nullptr;
    Views::SafeWebView *m_web = nullptr;
    QUrl m_url;
    QString m_shownId;
    bool m_shown = false;
};

} // namespace Vorlet::Render
