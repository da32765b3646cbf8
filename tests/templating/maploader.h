#pragma once

#include <templating/loader.h>

#include <QHash>

namespace Vorlet::Templating::Testing {

// Templates from memory, for tests of include and extends without files.
class MapLoader final : public Loader
{
public:
    explicit MapLoader(QHash<QString, QString> templates) : m_templates(std::move(templates)) {}

    TemplateResult<QString> source(const QString &name) const override
    {
        // Comparing with the end tells a missing template from one whose source is empty, which is
        // valid.
        const auto found = m_templates.constFind(name);
        if (found == m_templates.cend())
            return tl::unexpected(TemplateError{TemplateError::Kind::TemplateNotFound, name, 0,
                                                QStringLiteral("Template \"%1\" not found.").arg(name)});
        return *found;
    }

private:
    // Not changed after construction, so several threads may call source() at once.
    QHash<QString, QString> m_templates;
};

} // namespace Vorlet::Templating::Testing
