#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace Vorlet::Render {

class Template;
class TemplateStore;

// What the template browser window shows and does, apart from its widgets: titles, which
// toolbar items work, the preview mode, the inspector's state, and the outside tools for a
// template's folder (through Views::DesktopOpener). Follows the store's selection and its
// notifications.
class TemplateBrowserModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TemplateBrowserModel)
    Q_PROPERTY(QString title READ title NOTIFY titlesChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY titlesChanged)
    Q_PROPERTY(int previewIndex READ previewIndex WRITE setPreviewIndex NOTIFY previewIndexChanged)
    Q_PROPERTY(bool inspectorCollapsed READ inspectorCollapsed WRITE setInspectorCollapsed NOTIFY inspectorCollapsedChanged)
public:
    // Settings of the window; the outside applications are desktop-entry ids.
    static constexpr auto inspectorCollapsedKey = "TemplateBrowserInspectorIsCollapsed";
    static constexpr auto previewIndexKey = "TemplateBrowserView.selectedPreviewIndex";
    static constexpr auto windowFrameKey = "Template Browser Window";
    static constexpr auto splitterStateKey = "TemplateBrowserContainerViewController";
    static constexpr auto editorApplicationKey = "TemplateBrowserEditorApplicationID";
    static constexpr auto gitClientApplicationKey = "TemplateBrowserGitClientApplicationID";
    static constexpr auto alternateTerminalApplicationKey = "TemplateBrowserAlternateTerminalApplicationID";

    enum class Tool { Editor, GitClient, Terminal, AlternateTerminal };

    explicit TemplateBrowserModel(TemplateStore &store, QObject *parent = nullptr);

    TemplateStore &store() const { return m_store; }

    // "Template Browser" and nothing without a selected template; else its name, and its author
    // with " · Version " and its version.
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    std::shared_ptr<const Template> selectedTemplate() const;
    bool hasSelectedId() const;

    // 0 the article page ("Blog"), 1 the index page ("Index"); stored in the settings.
    int previewIndex() const;
    // Stores the index and posts "TemplateBrowserPreviewIndexUpdatedNotification" with it.
    void setPreviewIndex(int index);
    // Lists the template folders added since the store's last look, then posts
    // "TemplateBrowserRefreshPreviewNotification".
    void refreshPreview();

    bool inspectorCollapsed() const;
    // Stores the state and, 0.05 s (collapsed) or 0.15 s (expanded) later, posts
    // "TemplateBrowserInspectorIsCollapsedStatusChangedNotification".
    void setInspectorCollapsed(bool collapsed);

    // The outside application of a role, and whether the desktop has it.
    QString applicationId(Tool tool) const;
    bool isInstalled(Tool tool) const;
    // Opens a template's folder with a tool, or in the file viewer; nothing without a folder.
    void openIn(Tool tool, const Template &entry) const;
    void reveal(const Template &entry) const;
    // The same for the selected template.
    void openSelectedInEditor() const;
    void revealSelected() const;

    void updateTitles();

Q_SIGNALS:
    void titlesChanged();
    void previewIndexChanged();
    void inspectorCollapsedChanged();

private:
    TemplateStore &m_store;
    QString m_title;
    QString m_subtitle;
};

} // namespace Vorlet::Render
