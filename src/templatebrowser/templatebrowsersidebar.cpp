/*
 * Shows the store's templates as a list and keeps its selection and the store's in step, in both
 * directions. reload() rebuilds the rows and ends in showSelection(), which copies the store's
 * selection into the list; selectionMade() carries the user's choice the other way. Both
 * directions raise signals that lead to the other, so m_reloading marks the changes made by the
 * code itself and selectionMade() ignores them. The context menu works on the row under the
 * pointer, not on the selection.
 */
#include "templatebrowsersidebar.h"

#include "templatebrowsermodel.h"

#include <VorletSiteTemplates/shownname.h>
#include <render/template.h>
#include <templatestore/templatestore.h>
#include <render/tr.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/symbolicons.h>

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

// Holds the template's own name, by which the store finds it; the label shows what shownName()
// makes of it. Rows of folders that did not load have no value under this role.
static constexpr int nameRole = Qt::UserRole + 1;

// The list item has no text of its own: this widget, set over it, is what the user sees.
static QWidget *rowWidget(const QString &name, bool underGit, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 3, 8, 3);
    auto *label = new QLabel(name, row);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addStretch();
    if (underGit) {
        auto *badge = new QLabel(u"GIT"_s, row);
        QFont font = badge->font();
        font.setPointSize(8);
        badge->setFont(font);
        badge->setObjectName(u"gitBadge"_s);
        QPalette palette = badge->palette();
        palette.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
        badge->setPalette(palette);
        layout->addWidget(badge);
    }
    return row;
}

TemplateBrowserSidebar::TemplateBrowserSidebar(TemplateBrowserModel &model, QWidget *parent)
    : QListWidget(parent)
    , m_model(model)
{
    setObjectName(u"TemplateBrowserSidebar"_s);
    setMinimumSize(200, 400);
    setMaximumWidth(280);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    // A list paints its background in the Base colour; with the window's colour it looks like part
    // of the frame.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    setPalette(palette);
    connect(this, &QListWidget::itemSelectionChanged, this, &TemplateBrowserSidebar::selectionMade);
    connect(this, &QWidget::customContextMenuRequested, this, &TemplateBrowserSidebar::contextMenuRequested);
    connect(&model.store(), &TemplateStore::templatesChanged, this, &TemplateBrowserSidebar::reload);
    connect(&model.store(), &TemplateStore::selectedTemplateIDChanged, this, &TemplateBrowserSidebar::showSelection);
    reload();
}

void TemplateBrowserSidebar::reload()
{
    // clear() drops the selection and so can emit itemSelectionChanged. Without the flag,
    // selectionMade() would take that for the user's choice and empty the store's selection.
    m_reloading = true;
    clear();
    for (const std::shared_ptr<const Template> &entry : m_model.store().templates()) {
        auto *item = new QListWidgetItem(this);
        item->setData(nameRole, entry->name);
        // The list does not take a row's height from its item widget, so it is set here.
        item->setSizeHint(QSize(0, 28));
        // An empty path is ruled out first, as ".git" would then be looked for in the working
        // directory. Existence is enough: a ".git" file, as in a git worktree, counts like a
        // folder.
        const bool underGit = !entry->path().isEmpty() && QFileInfo::exists(QDir(entry->path()).filePath(u".git"_s));
        setItemWidget(item, rowWidget(SiteTemplates::shownName(entry->name), underGit, this));
    }
    for (const BrokenTemplate &broken : m_model.store().brokenTemplates()) {
        auto *item = new QListWidgetItem(this);
        // Without flags the row can be neither selected nor made the store's template.
        item->setFlags(Qt::NoItemFlags);
        item->setSizeHint(QSize(0, 28));
        item->setToolTip(broken.message);
        QWidget *row = rowWidget(broken.folderName, false, this);
        row->setEnabled(false);
        row->setToolTip(Tr::tr("This folder does not load as a template: %1").arg(broken.message));
        setItemWidget(item, row);
    }
    m_reloading = false;
    // The new rows start unselected, so the store's selection has to be put back.
    showSelection();
}

void TemplateBrowserSidebar::showSelection()
{
    m_reloading = true;
    const std::optional<QString> id = m_model.store().selectedTemplateID();
    // Also covers a store without a selection, or with an id that no row has: nothing stays
    // selected.
    clearSelection();
    for (int row = 0; row < count(); ++row) {
        if (id && item(row)->data(nameRole).toString() == *id) {
            item(row)->setSelected(true);
            // Moves the keyboard's current row to the selected one; NoUpdate leaves the selection
            // as just set.
            setCurrentRow(row, QItemSelectionModel::NoUpdate);
            break;
        }
    }
    m_reloading = false;
}

void TemplateBrowserSidebar::selectionMade()
{
    if (m_reloading)
        return;
    const QList<QListWidgetItem *> selected = selectedItems();
    if (selected.isEmpty())
        m_model.store().setSelectedTemplateID(std::nullopt);
    else
        m_model.store().setSelectedTemplateID(selected.first()->data(nameRole).toString());
}

QMenu *TemplateBrowserSidebar::makeContextMenu(const std::shared_ptr<const Template> &entry, QWidget *parent)
{
    using Tool = TemplateBrowserModel::Tool;
    auto *menu = new QMenu(parent);
    // The actions hold copies of the shared pointer, so the template stays alive while the menu is
    // open, even if the store reloads.
    const auto add = [this, menu, entry](const QString &text, Tool tool) {
        QAction *action = menu->addAction(text);
        connect(action, &QAction::triggered, this, [this, entry, tool] { m_model.openIn(tool, *entry); });
        return action;
    };
    if (m_model.isInstalled(Tool::Editor))
        add(Tr::tr("Edit Template"), Tool::Editor)->setIcon(Views::SymbolIcons::icon(u"chevron.left.slash.chevron.right"_s));
    // QMenu hides a separator at its top, so none shows here when no editor is installed.
    menu->addSeparator();
    if (m_model.isInstalled(Tool::GitClient))
        add(Tr::tr("Open in Tower"), Tool::GitClient);
    add(Tr::tr("Open in Terminal"), Tool::Terminal);
    if (m_model.isInstalled(Tool::AlternateTerminal))
        add(Tr::tr("Open in iTerm"), Tool::AlternateTerminal);
    menu->addSeparator();
    QAction *reveal = menu->addAction(Tr::tr("Show in Folder"));
    connect(reveal, &QAction::triggered, this, [this, entry] { m_model.reveal(*entry); });
    return menu;
}

void TemplateBrowserSidebar::contextMenuRequested(const QPoint &position)
{
    const QListWidgetItem *row = itemAt(position);
    if (!row)
        return;
    // The row holds just a name, so the template is fetched now; if the store finds none, no menu
    // opens.
    const std::shared_ptr<const Template> entry = m_model.store().templateNamed(row->data(nameRole).toString());
    if (!entry)
        return;
    QMenu *menu = makeContextMenu(entry, this);
    // popup() returns at once, so the menu must outlive this function and deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The position comes in the viewport's coordinates, not the list widget's.
    menu->popup(viewport()->mapToGlobal(position));
}

} // namespace Vorlet::Render
