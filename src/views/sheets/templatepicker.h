#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;

namespace Vorlet::Views {

// The Template pickers of the site sheets: one entry per template name, holding the name. A
// template that does not load (`problem` gives why) is marked and cannot be chosen, unless the
// site uses it already.
namespace TemplatePicker {

void fill(QComboBox &picker, const QStringList &names,
          const std::function<std::optional<QString>(const QString &name)> &problem, const QString &current);
// The template name of the entry.
QString nameAt(const QComboBox &picker, int index);

} // namespace TemplatePicker

} // namespace Vorlet::Views
