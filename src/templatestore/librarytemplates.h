#pragma once

#include <platform/result.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Vorlet::Render {
class Template;
}

// The library's templates (the application's template store) as the application's tables call
// them.
namespace Vorlet::Render::LibraryTemplates {

std::shared_ptr<const Template> templateNamed(const QString &name);
QStringList templateNames();
std::optional<QString> templateProblem(const QString &name);
[[nodiscard]] Result<> load();

} // namespace Vorlet::Render::LibraryTemplates
