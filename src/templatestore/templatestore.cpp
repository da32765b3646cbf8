/*
 * Builds the list of site templates from the folders on disk, brings the built-in ones up to date
 * and follows later edits. load() makes the whole list and its monitors. From then on a monitor
 * leads to reloadTemplate() for its one entry, while the folder watcher leads through a settle
 * timer to loadNewFolders() for folders not yet listed. These methods work on their own copy of
 * the list and hand it to setTemplates(), which swaps it under the lock and signals afterwards.
 * Reload notices can be held back until a listener reports how its own work went.
 */
#include "templatestore.h"

#include "builtininstallrule.h"
#include "templatebrowsernotifications.h"
#include "templatemonitor.h"

#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <model/jsoncoder.h>
#include <model/notificationcenter.h>
#include <model/urlutils.h>
#include <platform/desktopnotifier.h>
#include <platform/foldertree.h>
#include <render/debugline.h>
#include <render/template.h>
#include <render/tr.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <QCoroTask>

#include <algorithm>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

// Defined once here; the install rule only declares it, so both log under the same category.
Q_LOGGING_CATEGORY(lcTemplateStore, "TemplateStore")

// Where replaced copies of built-in templates are kept, inside "Templates"; never listed.
static const QString replacedFolderName = u".replaced"_s;

// Entries of "Templates" that are never templates: replaced copies and installs under way.
static bool isSetAside(const QString &fileName)
{
    // The suffix must match the staging name made in installBuiltIn(), or a half-copied folder
    // would be tried as a template.
    return fileName == replacedFolderName || fileName.endsWith(u".installing"_s);
}

// Names compare as text, canonically equivalent names as equal.
static QString nameKey(const QString &name)
{
    // An "é" stored as one character or as "e" with a combining accent gives one key. Case still
    // counts: "Blog" and "blog" are two names.
    return name.normalized(QString::NormalizationForm_C);
}

static void sortByName(QList<std::shared_ptr<const Template>> &templates)
{
    // Keys compare by character code and not by the user's language, so "Zebra" comes before
    // "apple".
    std::stable_sort(templates.begin(), templates.end(), [](const auto &a, const auto &b) {
        return nameKey(a->name) < nameKey(b->name);
    });
}

static void postNotice(const QString &title, const QString &body)
{
    // A short delay as the desktop's scheduled notices have; a service that is not there or
    // refuses is of no consequence here.
    QTimer::singleShot(100, qApp, [title, body] {
        QCoro::Task<bool> posted = DesktopNotifier::shared().post(
            DesktopNotification{QUuid::createUuid().toString(QUuid::WithoutBraces), title, {}, body, {}});
        QCoro::connect(std::move(posted), qApp, [](bool) {});
    });
}

TemplateStore &TemplateStore::shared()
{
    // Being a local static, the pointer is set once, and other threads that ask meanwhile wait for
    // it. The store itself is never deleted, so its destructor does not run at exit, when the
    // application object may be gone.
    static TemplateStore *const store = [] {
        const auto make = [] {
            auto *created = new TemplateStore;
            // A store whose load failed is handed out all the same, with an empty list.
            if (const Result<> loaded = created->load(); !loaded) {
                qCCritical(lcTemplateStore, "Failed to load templates, cause: %s",
                           qUtf8Printable(loaded.error().message + u' ' + loaded.error().detail));
            } else {
                created->restoreSelection();
            }
            return created;
        };
        // The monitors need the GUI thread's event loop, whoever asks first.
        if (!qApp || QThread::currentThread() == qApp->thread())
            return make();
        TemplateStore *created = nullptr;
        // The call blocks until the GUI thread has run the lambda, which is why it may write to a
        // local variable of this thread.
        QMetaObject::invokeMethod(qApp, [&created, make] { created = make(); }, Qt::BlockingQueuedConnection);
        return created;
    }();
    return *store;
}

TemplateStore::TemplateStore(QString libraryRoot, QObject *parent)
    : QObject(parent)
    , m_libraryRoot(std::move(libraryRoot))
    , m_notify(postNotice)
{
    m_folderSettle.setSingleShot(true);
    m_folderSettle.setInterval(TemplateMonitor::settleMilliseconds);
    connect(&m_folderSettle, &QTimer::timeout, this, &TemplateStore::loadNewFolders);
    // Each event restarts the one-shot timer: events at 0, 100 and 250 ms lead to one
    // loadNewFolders() at about 550 ms, so a folder still being copied in is not read at its first
    // file.
    connect(&m_folderWatcher, &QFileSystemWatcher::directoryChanged, &m_folderSettle, qOverload<>(&QTimer::start));
}

// Defined here because the vector of monitors needs the complete TemplateMonitor type to destroy
// them, and the header only forward-declares it.
TemplateStore::~TemplateStore() = default;

QString TemplateStore::templatesFolder() const
{
    const QString root = m_libraryRoot.isEmpty() ? Model::URLUtils::libraryPath() : m_libraryRoot;
    return QDir(root).filePath(u"Templates"_s);
}

Result<> TemplateStore::load()
{
    // The monitors of an earlier load would go on watching (perhaps another library's files).
    m_monitors.clear();

    const QString folder = templatesFolder();
    Vorlet::Model::URLUtils::makeFolder(folder);
    const QDir templatesDir(folder);
    // A folder that could not be made just above is caught here. The list of an earlier load is
    // still in place when this fails.
    if (!templatesDir.exists() || !templatesDir.isReadable())
        return fail(ErrorCode::Io, Tr::tr("The templates folder \"%1\" cannot be read.").arg(folder), folder);

    QHash<QString, std::shared_ptr<const Template>> byName;
    QList<BrokenTemplate> broken;
    const QFileInfoList entries =
        templatesDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (isSetAside(entry.fileName()))
            continue;
        Result<std::shared_ptr<const Template>> loaded = Template::loadChecked(entry.filePath());
        // When two folders hold templates of the same name, the later one in listing order stays,
        // since insert() overwrites. A hidden folder that does not load is passed over without
        // being noted as broken.
        if (loaded)
            byName.insert(nameKey((*loaded)->name), std::move(*loaded));
        else if (!entry.fileName().startsWith(u'.'))
            broken.append(BrokenTemplate{entry.fileName(), entry.filePath(), loaded.error().message});
    }

    for (const SiteTemplates::BuiltInTemplate &builtIn : SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
        if (!builtIn.base)
            continue;
        // A name that is not in the library gives a null pointer, and the built-in is then
        // installed without asking the rule.
        const std::shared_ptr<const Template> installed = byName.value(nameKey(builtIn.name));
        if (installed && !shouldReplaceInstalled(*installed, builtIn))
            continue;
        qCInfo(lcTemplateStore, "Overwriting local built-in template %s", qUtf8Printable(builtIn.name));
        const QString destination = templatesDir.filePath(QFileInfo(*builtIn.base).fileName());
        const QString oldVersion = installed ? installed->version : QString();
        if (const Result<> copied = installBuiltIn(folder, *builtIn.base, oldVersion); !copied) {
            // One built-in that cannot be copied leaves the others and any copy in place.
            qCWarning(lcTemplateStore, "Failed to install built-in template %s: %s", qUtf8Printable(builtIn.name),
                      qUtf8Printable(copied.error().message + u' ' + copied.error().detail));
            continue;
        }
        // The first pass may have noted this very folder as broken. Its content has just been
        // replaced, so the old entry goes before the new copy is judged.
        broken.removeIf([&destination](const BrokenTemplate &entry) { return entry.path == destination; });
        Result<std::shared_ptr<const Template>> loaded = Template::loadChecked(destination);
        if (loaded)
            byName.insert(nameKey((*loaded)->name), std::move(*loaded));
        else
            broken.append(BrokenTemplate{QFileInfo(destination).fileName(), destination, loaded.error().message});
    }

    QList<std::shared_ptr<const Template>> sorted = byName.values();
    sortByName(sorted);
    m_broken = std::move(broken);
    // The list must be set before the next two calls: startMonitors() and watchFolders() both read
    // it back through templates().
    setTemplates(std::move(sorted));
    startMonitors();
    watchFolders();
    return {};
}

void TemplateStore::loadNewFolders()
{
    const QDir templatesDir(templatesFolder());
    if (!templatesDir.exists())
        return;
    QList<std::shared_ptr<const Template>> list = templates();
    QSet<QString> listedPaths;
    QSet<QString> listedNames;
    for (const std::shared_ptr<const Template> &entry : std::as_const(list)) {
        // Absolute paths on both sides let a listed folder be skipped without reading it again.
        listedPaths.insert(QFileInfo(entry->path()).absoluteFilePath());
        listedNames.insert(nameKey(entry->name));
    }
    QList<std::shared_ptr<const Template>> added;
    QList<BrokenTemplate> broken;
    const QFileInfoList entries =
        templatesDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (isSetAside(entry.fileName()) || listedPaths.contains(entry.absoluteFilePath()))
            continue;
        Result<std::shared_ptr<const Template>> loaded = Template::loadChecked(entry.filePath());
        // A listed template keeps its place against a new folder of the same name. That folder is
        // neither added nor noted as broken, but watchFolders() keeps an eye on it.
        if (loaded && !listedNames.contains(nameKey((*loaded)->name))) {
            // Noted at once, so that a second new folder with this name is left out in the same
            // pass.
            listedNames.insert(nameKey((*loaded)->name));
            added.append(std::move(*loaded));
        } else if (!loaded && !entry.fileName().startsWith(u'.')) {
            broken.append(BrokenTemplate{entry.fileName(), entry.filePath(), loaded.error().message});
        }
    }
    // With nothing to report, templatesChanged() is not emitted. The watches are still renewed,
    // because folders may have come or gone.
    if (added.isEmpty() && broken == m_broken) {
        watchFolders();
        return;
    }
    for (const std::shared_ptr<const Template> &entry : std::as_const(added))
        qCInfo(lcTemplateStore, "Found new template %s at %s", qUtf8Printable(entry->name), qUtf8Printable(entry->path()));
    list.append(added);
    sortByName(list);
    m_broken = std::move(broken);
    setTemplates(std::move(list));
    for (const std::shared_ptr<const Template> &entry : std::as_const(added))
        startMonitor(entry);
    watchFolders();
}

void TemplateStore::watchFolders()
{
    // The set is made afresh so that folders listed since then are dropped from it. The check
    // avoids calling removePaths() with an empty list, which Qt warns about.
    if (const QStringList watched = m_folderWatcher.directories(); !watched.isEmpty())
        m_folderWatcher.removePaths(watched);
    const QString folder = templatesFolder();
    QSet<QString> listedPaths;
    for (const std::shared_ptr<const Template> &entry : templates())
        listedPaths.insert(QFileInfo(entry->path()).absoluteFilePath());
    // Besides the folder itself, every folder in it that is not listed (not loading yet, or
    // named like a listed template): an edit may make it a template.
    QStringList paths{folder};
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Listed folders are left out because their own monitors cover them.
        if (!isSetAside(entry.fileName()) && !listedPaths.contains(entry.absoluteFilePath()))
            paths.append(entry.absoluteFilePath());
    }
    if (QFileInfo(folder).isDir())
        m_folderWatcher.addPaths(paths);
}

// Copies the built-in folder beside its destination first, then moves the library's old copy
// (the user may have edited it) to Templates/.replaced/<folder>-<version>-<time> and the new
// copy into its place. A failure leaves the old copy where it was.
Result<> TemplateStore::installBuiltIn(const QString &templatesFolder, const QString &base, const QString &replacedVersion)
{
    const QString folderName = QFileInfo(base).fileName();
    const QString destination = QDir(templatesFolder).filePath(folderName);
    // Staging inside "Templates" lets the final step be a plain rename next door instead of a
    // second copy. The UUID keeps the name clear of leftovers from an interrupted install.
    const QString staging = destination + u"."_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".installing"_s;
    if (Result<> copied = FolderTree::copy(base, staging); !copied) {
        (void)FolderTree::remove(staging);
        return copied;
    }
    QString movedAside;
    // exists() follows links and is false for one whose target is gone, yet such a link still
    // occupies the name; isSymLink() catches it.
    if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink()) {
        const QString replaced = QDir(templatesFolder).filePath(replacedFolderName);
        Vorlet::Model::URLUtils::makeFolder(replaced);
        // The version is free text from the template and may not be fit for a folder name, so
        // "unknown" stands in when the check refuses it. The time runs to milliseconds, which
        // keeps repeated replacements of one version apart.
        const Result<QString> version = Model::safePathComponent(replacedVersion);
        movedAside = QDir(replaced).filePath(folderName + u'-' + (version ? *version : u"unknown"_s) + u'-'
                                             + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmsszzz"_s));
        // Until this rename succeeds the old copy is untouched, so giving up only has to clear the
        // staging folder.
        if (!QDir().rename(destination, movedAside)) {
            (void)FolderTree::remove(staging);
            return fail(ErrorCode::Io, Tr::tr("The old copy of the template could not be moved aside."),
                        destination + u" -> "_s + movedAside);
        }
        qCInfo(lcTemplateStore, "Moved the replaced copy of template %s to %s", qUtf8Printable(folderName),
               qUtf8Printable(movedAside));
    }
    // From the rename above to this one the destination name is vacant. If this step fails, the
    // old copy is moved back; an empty movedAside means there was none.
    if (!QDir().rename(staging, destination)) {
        (void)FolderTree::remove(staging);
        if (!movedAside.isEmpty())
            QDir().rename(movedAside, destination);
        return fail(ErrorCode::Io, Tr::tr("The built-in template could not be moved into place."), destination);
    }
    return {};
}

void TemplateStore::startMonitors()
{
    for (const std::shared_ptr<const Template> &entry : templates())
        startMonitor(entry);
}

void TemplateStore::startMonitor(const std::shared_ptr<const Template> &entry)
{
    entry->prepareTemporaryAssetsForPreview();
    // The monitor watches the folder the template was loaded from, whatever its "name".
    const QString name = entry->name;
    // The action keeps the name and not the entry, because a reload puts a new object in the list.
    // It may hold "this" since the store owns its monitors.
    auto monitor = std::make_unique<TemplateMonitor>(name, entry->path(), [this, name] { reloadTemplate(name); });
    monitor->startMonitoring();
    m_monitors.push_back(std::move(monitor));
}

void TemplateStore::reloadTemplate(const QString &name)
{
    // Read again from the folder the listed template came from.
    QString folder;
    // templates() returns a copy, so the lock is not held while the folder is read from disk.
    for (const std::shared_ptr<const Template> &entry : templates()) {
        if (nameKey(entry->name) == nameKey(name))
            folder = entry->path();
    }
    // A name no longer listed, or a folder that is gone, ends the reload without a notice and
    // leaves the list alone.
    if (folder.isEmpty() || !QFileInfo::exists(folder))
        return;
    const Result<std::shared_ptr<const Template>> loaded = Template::loadChecked(folder);
    if (loaded) {
        (*loaded)->prepareTemporaryAssetsForPreview();
        QList<std::shared_ptr<const Template>> list = templates();
        for (std::shared_ptr<const Template> &entry : list) {
            if (nameKey(entry->name) == nameKey(name))
                entry = *loaded;
        }
        // The edit may have changed the template's name and with it its place in the order.
        sortByName(list);
        setTemplates(std::move(list));
    }
    // The browser stays on the template the user is looking at; its preview is drawn again
    // only when that is the one that changed.
    if (selectedTemplateID() && nameKey(*selectedTemplateID()) == nameKey(name)) {
        // Posted after setTemplates(), so whoever draws the preview finds the new entry. It also
        // goes out when the load failed.
        Model::NotificationCenter::instance().post(TemplateBrowserNotification::refreshPreview);
        Model::NotificationCenter::instance().post(TemplateBrowserNotification::titleAndSubtitleUpdated);
    }
    if (loaded) {
        // The sites are rebuilt first when any uses it: the notice then waits for their outcome.
        // A template whose pages do not parse is in the list all the same, so that its sites'
        // builds fail with the reason; it is never announced as reloaded.
        Q_EMIT templateReloaded(name);
        // A directly connected listener runs inside the emit above, so a deferReloadNotice() made
        // there is already seen here. A call that arrives later would not hold back this notice.
        if (!m_deferredNotices.contains(name) && m_notify) {
            if (const std::optional<QString> &problem = (*loaded)->problem())
                m_notify(Tr::tr("Template %1 failed to load").arg(name), *problem);
            else
                m_notify(Tr::tr("Template %1 reloaded").arg(name), QString());
        }
    } else if (m_notify) {
        // No templateReloaded() on this path: the old entry is still listed, so there is nothing
        // to rebuild.
        m_notify(Tr::tr("Template %1 failed to load").arg(name), loaded.error().message);
    }
}

void TemplateStore::deferReloadNotice(const QString &name)
{
    // Takes effect only when called while templateReloaded() is being emitted, and should be
    // matched by one finishReloadNotice() with the same spelling of the name.
    m_deferredNotices.insert(name);
}

void TemplateStore::finishReloadNotice(const QString &name, bool worked)
{
    // remove() comes first so the deferral is cleared even when the work failed; otherwise the
    // next reload would stay silent. It returns false for a name that was not deferred, so a
    // second call posts nothing.
    if (!m_deferredNotices.remove(name) || !worked || !m_notify)
        return;
    // The sites did not need the page that does not parse: the notice says why all the same.
    if (const std::optional<QString> problem = templateProblem(name))
        m_notify(Tr::tr("Template %1 failed to load").arg(name), *problem);
    else
        m_notify(Tr::tr("Template %1 reloaded").arg(name), QString());
}

void TemplateStore::setTemplates(QList<std::shared_ptr<const Template>> templates)
{
    {
        const QMutexLocker locker(&m_lock);
        m_templates = std::move(templates);
    }
    // Emitted after the lock is released: a listener that calls templates() would otherwise wait
    // for the same non-recursive mutex forever.
    Q_EMIT templatesChanged();
}

QList<std::shared_ptr<const Template>> TemplateStore::templates() const
{
    // The copy shares its data with the member, so it is cheap, and the caller can walk it without
    // the lock while a reload swaps the list.
    const QMutexLocker locker(&m_lock);
    return m_templates;
}

QStringList TemplateStore::templateNames() const
{
    QStringList names;
    for (const std::shared_ptr<const Template> &entry : templates())
        names.append(entry->name);
    return names;
}

std::optional<QString> TemplateStore::templateProblem(const QString &name) const
{
    // No lock is taken here because templateNamed() takes it; holding it twice would block.
    const std::shared_ptr<const Template> entry = templateNamed(name);
    return entry ? entry->problem() : std::nullopt;
}

std::shared_ptr<const Template> TemplateStore::templateNamed(const QString &name) const
{
    const QString key = nameKey(name);
    // The pointer handed out shares ownership, so a render on another thread keeps its template
    // even after a reload has replaced the entry.
    const QMutexLocker locker(&m_lock);
    for (const std::shared_ptr<const Template> &entry : m_templates) {
        if (nameKey(entry->name) == key)
            return entry;
    }
    return nullptr;
}

void TemplateStore::setSelectedTemplateID(const std::optional<QString> &id)
{
    QSettings settings;
    if (id)
        settings.setValue(QString::fromLatin1(selectedTemplateIDKey), *id);
    else
        settings.remove(QString::fromLatin1(selectedTemplateIDKey));
    // Compared before the assignment, and signalled after it, so listeners read the new value.
    // Choosing the same id again emits no signal but still posts the notification below.
    const bool changed = m_selectedTemplateID != id;
    m_selectedTemplateID = id;
    if (changed)
        Q_EMIT selectedTemplateIDChanged();
    Model::NotificationCenter::instance().post(TemplateBrowserNotification::titleAndSubtitleUpdated);
}

void TemplateStore::restoreSelection()
{
    const QVariant stored = QSettings().value(QString::fromLatin1(selectedTemplateIDKey));
    // A missing key gives an invalid variant, which fails this test and leaves the selection as it
    // is.
    if (stored.typeId() == QMetaType::QString)
        setSelectedTemplateID(stored.toString());
}

std::shared_ptr<const Template> TemplateStore::selectedTemplate() const
{
    // The lock covers only the list and not the selected id, so this belongs on the GUI thread. An
    // id that matches no entry, as a restored one may, ends in null.
    if (!m_selectedTemplateID)
        return nullptr;
    const QMutexLocker locker(&m_lock);
    for (const std::shared_ptr<const Template> &entry : m_templates) {
        if (entry->name == *m_selectedTemplateID)
            return entry;
    }
    return nullptr;
}

} // namespace Vorlet::Render
