#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QString>

namespace Vorlet::Render {

class PageStage;

// Writes generated files of the public folder (pages, feeds, the site document, an article's
// public record and Markdown copy): a temporary file beside the target, renamed over it, so
// readers and a publish see the old bytes or the new ones, never a mix. Unlike writeFileAtomically() it does not wait for the disk before the
// rename: a rebuild writes thousands of these, every one of them made again from the site's
// records by the next rebuild, and waiting for each one was most of a rebuild's time.
// An existing target keeps its permissions; a new one gets 0666 less the umask. A link in the
// target's place is replaced by the file, never written through; a folder there is an error.
namespace PageFile {

[[nodiscard]] Result<> write(const QString &path, const QByteArray &data);
// As write(), but the new bytes wait in their temporary file until `stage` commits them (none:
// at once). A file that holds these bytes already is left alone, as by write().
[[nodiscard]] Result<> write(const QString &path, const QByteArray &data, PageStage *stage);

// True when `target` is a regular file (not a link) that holds exactly `data`.
[[nodiscard]] bool holds(const QByteArray &target, const QByteArray &data);

} // namespace PageFile

} // namespace Vorlet::Render
