/*
 * Forwards to the shared TemplateStore, so the first call to any of these functions also makes
 * that store and loads it from disk before it answers.
 */
#include "librarytemplates.h"

#include "templatestore.h"

namespace Vorlet::Render::LibraryTemplates {

std::shared_ptr<const Template> templateNamed(const QString &name)
{
    return TemplateStore::shared().templateNamed(name);
}

QStringList templateNames()
{
    return TemplateStore::shared().templateNames();
}

std::optional<QString> templateProblem(const QString &name)
{
    return TemplateStore::shared().templateProblem(name);
}

Result<> load()
{
    return TemplateStore::shared().load();
}

} // namespace Vorlet::Render::LibraryTemplates
