#pragma once

#include <platform/result.h>

#include <QFileSystemWatcher>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Vorlet::Render {

class Template;
class TemplateMonitor;

// A folder under "Templates" that did not load as a template, with the reason for the user.
struct BrokenTemplate
{
    QString folderName;
    QString path;
    QString message;
    friend bool operator==(const BrokenTemplate &, const BrokenTemplate &) = default;
};

// The one list of site templates the application sees: every template folder in the library's
// "Templates" folder, kept in step with the built-in templates, each watched so an edit is
// picked up at once. Sites find their template here by name. Lives on the GUI thread;
// templateNamed() may be called from any thread.
class TemplateStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TemplateStore)
    Q_PROPERTY(QStringList templateNames READ templateNames NOTIFY templatesChanged)
    Q_PROPERTY(QString selectedTemplateID READ selectedTemplateIDText NOTIFY selectedTemplateIDChanged)
public:
    // The user-defaults key of the template browser's selection.
    static constexpr auto selectedTemplateIDKey = "TemplateBrowserView.selectedTemplateID";

    // A desktop notice of the store: its title and, for a failure, the reason.
    using Notify = std::function<void(const QString &title, const QString &body)>;

    // The application's store, made and loaded on first use, on the GUI thread. A failed load
    // is logged ("Failed to load templates, cause: ..."); the selection is restored after a
    // load that worked.
    static TemplateStore &shared();

    // A store over the library at `libraryRoot` (empty: the library root of the settings, read
    // at every load). Nothing is loaded until load().
    explicit TemplateStore(QString libraryRoot = {}, QObject *parent = nullptr);
    ~TemplateStore() override;

    // <library>/Templates.
    QString templatesFolder() const;

    // Rebuilds the list from disk: installs missing built-in templates and replaces outdated
    // copies (the old copy is moved to Templates/.replaced/ first), loads every folder, sorts by
    // name, prepares the preview assets and starts one monitor per template (the monitors of an
    // earlier load are stopped). Fails only when the folder cannot be listed.
    [[nodiscard]] Result<> load();

    // Loads the template of that name again, from the folder it was loaded from (which may be
    // named otherwise), and makes it the selected template; the change action of
    // that template's monitor. A folder that no longer loads keeps the old entry and raises a
    // notice with the reason instead of the "reloaded" one; so does a template whose page
    // templates do not parse, which takes the old entry's place (its sites' builds then fail
    // with the reason).
    void reloadTemplate(const QString &name);
    // Adds the template folders that appeared under "Templates" since the last load, each
    // watched from now on, and notes the ones that do not load (yet); the listed templates,
    // their monitors and the selection stay as they are. Runs by itself a moment after the
    // folder's entries change, and when the template browser is refreshed.
    void loadNewFolders();

    // Sorted by name.
    QList<std::shared_ptr<const Template>> templates() const;
    QStringList templateNames() const;
    // Folders that did not load at the last load, in listing order.
    const QList<BrokenTemplate> &brokenTemplates() const { return m_broken; }
    // The template of that name, or nothing. Safe on any thread.
    std::shared_ptr<const Template> templateNamed(const QString &name) const;
    // Why the listed template of that name does not load for its pages (the first page
    // template that does not parse, with its place), or nothing. Safe on any thread.
    std::optional<QString> templateProblem(const QString &name) const;

    std::optional<QString> selectedTemplateID() const { return m_selectedTemplateID; }
    QString selectedTemplateIDText() const { return m_selectedTemplateID.value_or(QString()); }
    // Stores the selection in the settings (none removes the key), publishes it and posts
    // "TemplateBrowserTitleAndSubtitleUpdatedNotification".
    void setSelectedTemplateID(const std::optional<QString> &id);
    // Takes the selection kept in the settings, when there is one (even if no template of that
    // name exists).
    void restoreSelection();
    // The first template whose name is the selected id, or nothing.
    std::shared_ptr<const Template> selectedTemplate() const;

    // The monitors started by the last load, one per template.
    const std::vector<std::unique_ptr<TemplateMonitor>> &monitors() const { return m_monitors; }

    // Where the notices go; by default the desktop's notification service, 0.1 s later.
    void setNotify(Notify notify) { m_notify = std::move(notify); }
    // Called by a listener of templateReloaded() whose work follows from the reload (the sites
    // rebuilt with it): the "reloaded" notice waits for finishReloadNotice(), so it never comes
    // before the news that the work failed.
    void deferReloadNotice(const QString &name);
    // The work after the reload is done: "Template <name> reloaded" when it worked ("Template
    // <name> failed to load" and why, when a page of it does not parse); nothing when it
    // failed, since whoever did it has told why.
    void finishReloadNotice(const QString &name, bool worked);

Q_SIGNALS:
    void templatesChanged();
    void selectedTemplateIDChanged();
    // A template was loaded again from its folder after a change: the sites that use it are
    // rendered again, and renders from now on read its page templates afresh.
    void templateReloaded(const QString &name);

private:
    void setTemplates(QList<std::shared_ptr<const Template>> templates);
    void startMonitors();
    void startMonitor(const std::shared_ptr<const Template> &entry);
    void watchFolders();
    [[nodiscard]] Result<> installBuiltIn(const QString &templatesFolder, const QString &base,
                                          const QString &replacedVersion);

    QString m_libraryRoot;
    mutable QMutex m_lock; // guards m_templates for readers on other threads
    QList<std::shared_ptr<const Template>> m_templates;
    QList<BrokenTemplate> m_broken;
    std::optional<QString> m_selectedTemplateID;
    std::vector<std::unique_ptr<TemplateMonitor>> m_monitors;
    Notify m_notify;
    QSet<QString> m_deferredNotices; // template names whose "reloaded" notice waits
    // The "Templates" folder and the folders that did not load: a new or mended folder is
    // picked up once its files have settled.
    QFileSystemWatcher m_folderWatcher;
    QTimer m_folderSettle;
};

} // namespace Vorlet::Render
