#pragma once

#include <platform/result.h>

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace Vorlet::Model {
class MyArticleModel;
} // namespace Vorlet::Model

namespace Vorlet::Render {

// The site's record of when a per-article media operation was last done (its "ops" map).
using OperationDates = QMap<QString, QDateTime>;

// Content identifier (version 0) of the file at an absolute path; adds and pins it in the
// local node. Bound to the node's command line by the caller.
using CidProvider = std::function<Result<QString>(const QString &absolutePath)>;

// The name of the edition's own template; some media steps run only for sites using it.
inline const QString tindrelTemplateName = QStringLiteral("Tindrel");

// What the media steps read of one article and its site: a snapshot taken by the caller, so
// the steps can run on a worker thread while the models stay on the GUI thread. The steps
// never change it; what they decide comes back as values for the caller to apply.
struct MediaArticle
{
    QUuid id;
    QString title;
    QString content; // Markdown source
    std::optional<QString> summary;
    QDateTime created;
    std::optional<QStringList> attachments; // file names in the public folder
    std::optional<QString> videoFilename;
    std::optional<QString> audioFilename;
    std::optional<QString> heroImage;
    std::optional<qint64> heroImageWidth;
    std::optional<qint64> heroImageHeight;
    std::optional<QMap<QString, QString>> cids; // file name -> content identifier
    std::optional<QString> externalLink;
    std::optional<QString> browserURL; // the article's public address
    QString publicFolder;              // Public/<site id>/<article id>/
    QString templateName;              // the site's template

    [[nodiscard]] bool usesTindrelTemplate() const { return templateName == tindrelTemplateName; }
    // The upper-case identifier, as in folder names and operation keys.
    [[nodiscard]] QString idText() const { return id.toString(QUuid::WithoutBraces).toUpper(); }
};

// The snapshot of an own article and its site, taken on the GUI thread. An article without a
// site gets an empty folder and template name, so every media step does nothing for it.
[[nodiscard]] MediaArticle mediaArticleOf(const Model::MyArticleModel &article);

// The node's command line for identifiers: "add <path> --quieter --cid-version=0 --pin".
[[nodiscard]] CidProvider nodeCidProvider();

} // namespace Vorlet::Render
