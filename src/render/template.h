#pragma once

#include "templatesetting.h"

#include <platform/result.h>

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace Vorlet::Render {

// One loaded template folder: its "template.json", the paths of its page templates and
// assets, and the fingerprint of its style sheet. Made only by load(); never changes after
// that, so renders on several threads share one instance.
class Template final
{
    Q_DISABLE_COPY_MOVE(Template)
public:
    // Loads the folder, or gives nothing (with one log line naming the first failed check):
    // "template.json" present and readable, "templates/blog.html" present, "assets" present.
    static std::shared_ptr<const Template> load(const QString &folder);

    const QString &id() const { return name; }

    QString name;
    QString description;
    QString author;
    QString version;
    std::optional<int> idealItemsPerPage; // readers use 10 (itemsPerPage())
    std::optional<bool> generateIndexPagination;
    std::optional<bool> generateTagPages;
    std::optional<bool> generateArchive;
    std::optional<int> buildNumber; // readers use 1
    std::optional<bool> generateNFTMetadata;
    std::optional<QMap<QString, TemplateSetting>> settings;

    const QString &path() const { return m_path; } // the folder it was loaded from
    QString templatesPath() const;                 // path/templates
    QString blogPath() const;
    QString blogSimplePath() const;
    QString indexPath() const;
    QString tagsPath() const;
    QString archivePath() const;
    QString assetsPath() const;
    QString styleCSSPath() const;
    // Lower-case hex SHA-256 of the style sheet as it was on first use, or nothing when it
    // could not be read; kept for the object's life.
    std::optional<QString> styleCSSHash() const;

    // Articles per index page: idealItemsPerPage, or 10 when absent or below 1.
    int itemsPerPage() const;

    // The description as "template.json" holds it: required keys always, optional ones when
    // present.
    QJsonObject toJson() const;
    // Decodes a "template.json" document; a listed key with a value of the wrong kind fails.
    [[nodiscard]] static Result<std::shared_ptr<Template>> fromJson(const QByteArray &json);

private:
    Template() = default;

    QString m_path;
    mutable std::once_flag m_hashOnce;
    mutable std::optional<QString> m_styleCSSHash;
};

} // namespace Vorlet::Render
