/*
 * Refills a combo box with one entry per template name: the text is the display name, while the
 * raw name is kept as the entry's data, which selecting and reading back rely on.
 */
#include "templatepicker.h"

#include <VorletSiteTemplates/shownname.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/tr.h>

#include <QComboBox>
#include <QStandardItemModel>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

namespace TemplatePicker {

void fill(QComboBox &picker, const QStringList &names,
          const std::function<std::optional<QString>(const QString &name)> &problem, const QString &current)
{
    picker.clear();
    for (const QString &name : names) {
        // Without a `problem` function every template counts as loading; calling an empty
        // std::function would throw.
        const std::optional<QString> reason = problem ? problem(name) : std::nullopt;
        const QString shown = SiteTemplates::shownName(name);
        if (!reason) {
            picker.addItem(shown, name);
            continue;
        }
        picker.addItem(SymbolIcons::icon(u"exclamationmark.triangle.fill"_s),
                       Tr::tr("%1 (does not load)").arg(shown), name);
        const int row = picker.count() - 1;
        picker.setItemData(row, Tr::tr("This template does not load: %1").arg(*reason), Qt::ToolTipRole);
        if (name != current) {
            if (auto *items = qobject_cast<QStandardItemModel *>(picker.model()))
                items->item(row)->setEnabled(false);
        }
    }
    // The first entry added to an empty combo box becomes current by itself, so the choice is set
    // here; a name not in the list gives -1 and selects nothing.
    picker.setCurrentIndex(picker.findData(current));
}

QString nameAt(const QComboBox &picker, int index)
{
    return picker.itemData(index).toString();
}

} // namespace TemplatePicker

} // namespace Vorlet::Views
