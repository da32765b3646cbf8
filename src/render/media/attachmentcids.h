#pragma once

#include "mediaarticle.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace Vorlet::Render {
class PublicFolder;
} // namespace Vorlet::Render

namespace Vorlet::Render::AttachmentCids {

// The cover the edition's own template draws for articles without attachments.
inline const QString coverImageName = QStringLiteral("_cover.png");

// The identifier of one file of the folder; nothing when it is not there or the node fails.
[[nodiscard]] std::optional<QString> fileCid(const PublicFolder &folder, const QString &name,
                                             const CidProvider &provider);

// True when a name has no identifier in the article's map, or one that is not of version 0.
[[nodiscard]] bool needsUpdate(const MediaArticle &article, const QStringList &names);

// name -> version-0 identifier for every name whose file is in the public folder and that the
// node could identify; the others are left out (with a debug line when the node failed).
[[nodiscard]] QMap<QString, QString> attachmentCids(const MediaArticle &article,
                                                    const QStringList &names,
                                                    const CidProvider &provider);

// What the identifier step leaves for the caller to apply on the GUI thread.
struct CidUpdate
{
    // The attachment list becomes this (["_cover.png"] for an empty list on the edition's
    // own template); not written by the step.
    std::optional<QStringList> attachments;
    // The new identifier map, replacing the old one; the caller writes the article record.
    std::optional<QMap<QString, QString>> cids;
};
[[nodiscard]] CidUpdate updateAttachmentCids(const MediaArticle &article,
                                             const CidProvider &provider);

} // namespace Vorlet::Render::AttachmentCids
