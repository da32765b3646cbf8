#pragma once

#include "loader.h"

#include <QString>

namespace Vorlet::Templating {

// Templates read as UTF-8 files under one root folder (a template folder's "templates").
// A name is a relative path with "/" between folders. Names that could reach outside the root
// are refused as not found: absolute paths, any ".." part, and paths whose real location,
// symbolic links followed, is not inside the root.
class FileSystemLoader final : public Loader
{
public:
    explicit FileSystemLoader(QString rootFolder);

    TemplateResult<QString> source(const QString &name) const override;
    const QString &rootFolder() const { return m_root; }

private:
    QString m_root;          // as given
    QString m_canonicalRoot; // symbolic links resolved; empty when the folder does not exist
};

} // namespace Vorlet::Templating
