#pragma once

#include <QString>

#include <optional>

namespace Vorlet::Render {

// An article's public folder. Names of attachments, hero images and media files come from
// records that outside input fills (imports, aggregation, the local API), so a name becomes a
// path only here, after it was checked to be one plain file name inside the folder.
class PublicFolder final
{
public:
    explicit PublicFolder(QString path) : m_path(std::move(path)) {}

    [[nodiscard]] const QString &path() const { return m_path; }
    // The absolute path of `name` in the folder, or nothing (with a debug line) when the name
    // is not one plain path component.
    [[nodiscard]] std::optional<QString> filePath(const QString &name) const;
    // filePath(name) when the file exists there.
    [[nodiscard]] std::optional<QString> existingFilePath(const QString &name) const;
    [[nodiscard]] bool contains(const QString &name) const { return existingFilePath(name).has_value(); }

private:
    QString m_path;
};

} // namespace Vorlet::Render
