/*
 * Holds what the browser window shows and does without touching its widgets. Selection and
 * templates stay in the store, while the preview index, the inspector's state and the application
 * ids are read from QSettings when asked for. Title and subtitle are cached, so that titlesChanged
 * goes out when one of them differs. Changes leave as Qt signals and as posts to the notification
 * center, through which the preview view learns that it has to load again.
 */
#include "templatebrowsermodel.h"

#include <VorletSiteTemplates/shownname.h>
#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <model/ipfsgateway.h>
#include <model/notificationcenter.h>
#include <render/template.h>
#include <templatestore/templatebrowsernotifications.h>
#include <templatestore/templatestore.h>
#include <render/tr.h>
#include <views/widgets/desktopopener.h>

#include <QFileInfo>
#include <QSettings>
#include <QTimer>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

TemplateBrowserModel::TemplateBrowserModel(TemplateStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [this](const QString &name) {
                if (name == TemplateBrowserNotification::titleAndSubtitleUpdated)
                    updateTitles();
            });
    connect(&store, &TemplateStore::templatesChanged, this, &TemplateBrowserModel::updateTitles);
    updateTitles();
}

std::shared_ptr<const Template> TemplateBrowserModel::selectedTemplate() const
{
    return m_store.selectedTemplate();
}

bool TemplateBrowserModel::hasSelectedId() const
{
    // Tests the id alone, not whether the store finds a template for it.
    return m_store.selectedTemplateID().has_value();
}

// The templates that come with the program are signed by it: each edition shows its own name.
static QString shownAuthor(const Template &entry)
{
    // Name and author must both match, so a template that merely shares a built-in's name keeps
    // its own author.
    for (const SiteTemplates::BuiltInTemplate &builtIn : SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
        if (builtIn.name == entry.name && builtIn.author == entry.author)
            return Model::IPFSGateways::editionName();
    }
    return entry.author;
}

void TemplateBrowserModel::updateTitles()
{
    QString title = Tr::tr("Template Browser");
    QString subtitle;
    if (const std::shared_ptr<const Template> selected = selectedTemplate()) {
        title = SiteTemplates::shownName(selected->name);
        subtitle = shownAuthor(*selected) + u" \u00B7 Version "_s + selected->version;
    }
    if (title == m_title && subtitle == m_subtitle)
        return;
    m_title = title;
    m_subtitle = subtitle;
    Q_EMIT titlesChanged();
}

int TemplateBrowserModel::previewIndex() const
{
    // A stored value other than 1 counts as 0: a setting of 7, or a text that is no number, gives
    // the article page.
    return QSettings().value(QString::fromLatin1(previewIndexKey), 0).toInt() == 1 ? 1 : 0;
}

void TemplateBrowserModel::setPreviewIndex(int index)
{
    // Posted even for an unchanged index, which loads the preview again. The setting still holds
    // the old value here, so the new index goes with the post and receivers must take it from
    // there.
    Model::NotificationCenter::instance().post(TemplateBrowserNotification::previewIndexUpdated, index);
    // Compared before the write, while the old value can still be read. With 0 stored, a call with
    // 1 emits the signal and a second call with 1 does not.
    const bool changed = index != previewIndex();
    QSettings().setValue(QString::fromLatin1(previewIndexKey), index);
    if (changed)
        Q_EMIT previewIndexChanged();
}

void TemplateBrowserModel::refreshPreview()
{
    m_store.loadNewFolders(); // a template folder added meanwhile is listed too
    Model::NotificationCenter::instance().post(TemplateBrowserNotification::refreshPreview);
}

bool TemplateBrowserModel::inspectorCollapsed() const
{
    return QSettings().value(QString::fromLatin1(inspectorCollapsedKey), false).toBool();
}

void TemplateBrowserModel::setInspectorCollapsed(bool collapsed)
{
    if (collapsed == inspectorCollapsed())
        return;
    QSettings().setValue(QString::fromLatin1(inspectorCollapsedKey), collapsed);
    Q_EMIT inspectorCollapsedChanged();
    // Told once the pane has begun to move: sooner when it closes than when it opens.
    QTimer::singleShot(collapsed ? 50 : 150, this, [] {
        Model::NotificationCenter::instance().post(TemplateBrowserNotification::inspectorIsCollapsedStatusChanged);
    });
}

QString TemplateBrowserModel::applicationId(Tool tool) const
{
    // The defaults apply while a key is not set. The plain terminal has no setting, so it leaves
    // the switch and gives an empty id.
    const QSettings settings;
    switch (tool) {
    case Tool::Editor:
        return settings.value(QString::fromLatin1(editorApplicationKey), u"code"_s).toString();
    case Tool::GitClient:
        return settings.value(QString::fromLatin1(gitClientApplicationKey), u"com.fournova.Tower"_s).toString();
    case Tool::AlternateTerminal:
        return settings.value(QString::fromLatin1(alternateTerminalApplicationKey), u"com.googlecode.iterm2"_s)
            .toString();
    case Tool::Terminal:
        break;
    }
    return {};
}

bool TemplateBrowserModel::isInstalled(Tool tool) const
{
    // The terminal counts as present without asking the desktop, since it has no id to look up.
    return tool == Tool::Terminal || Views::DesktopOpener::isApplicationInstalled(applicationId(tool));
}

void TemplateBrowserModel::openIn(Tool tool, const Template &entry) const
{
    // The folder may have gone since the store listed it, so it is checked at the moment of use.
    if (entry.path().isEmpty() || !QFileInfo(entry.path()).isDir())
        return;
    if (tool == Tool::Terminal)
        Views::DesktopOpener::openTerminal(entry.path());
    else if (isInstalled(tool))
        Views::DesktopOpener::openWithApplication(applicationId(tool), entry.path());
}

void TemplateBrowserModel::reveal(const Template &entry) const
{
    if (!entry.path().isEmpty())
        Views::DesktopOpener::revealFolder(entry.path());
}

void TemplateBrowserModel::openSelectedInEditor() const
{
    // The local shared pointer keeps the template alive during the call, even if the selection
    // changes meanwhile.
    if (const std::shared_ptr<const Template> selected = selectedTemplate())
        openIn(Tool::Editor, *selected);
}

void TemplateBrowserModel::revealSelected() const
{
    if (const std::shared_ptr<const Template> selected = selectedTemplate())
        reveal(*selected);
}

} // namespace Vorlet::Render
