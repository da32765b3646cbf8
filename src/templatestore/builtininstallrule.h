#pragma once

#include <QString>

namespace Vorlet::SiteTemplates {
struct BuiltInTemplate;
}

namespace Vorlet::Render {

class Template;

// Whether a built-in template replaces the library's copy of the same name: when the copy's
// folder holds no ".git" and either the version texts differ (in either direction) or both
// build numbers are there and the copy's is lower. Each step is logged at info level in the
// category "TemplateStore".
[[nodiscard]] bool shouldReplaceInstalled(const Template &installed, const SiteTemplates::BuiltInTemplate &builtIn);

// True when the template's folder is kept under version control (it holds ".git").
[[nodiscard]] bool hasGitRepository(const QString &folder);

} // namespace Vorlet::Render
