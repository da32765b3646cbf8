#pragma once

#include <platform/result.h>

#include <QString>

#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store::PublishProblem {

// Why the site's last publish did not go through, kept beside its record so that the site's row
// still says so after a restart: My/<id>/publishProblem.json, {"reason": text, "at": time}. The
// file is absent while the last publish went through, as it is in libraries older than it.
QString path(const Model::MyVorletModel &site);

// The stored reason; none when there is no file, or it is not a record of this kind.
std::optional<QString> load(const Model::MyVorletModel &site);

// Writes the reason atomically (cut to a few sentences, within the bound it is read with); an
// empty reason removes the file.
[[nodiscard]] Result<> save(const Model::MyVorletModel &site, const QString &reason);

// A publish of the site under way: My/<id>/publishUnderway.json, written as the publish starts
// and removed as it ends, and kept when the application's end cuts it off, so that the next
// start publishes the site again.
QString underwayPath(const Model::MyVorletModel &site);
[[nodiscard]] Result<> noteUnderway(const Model::MyVorletModel &site, bool underway);
// Whether the last run left a publish of the site under way.
[[nodiscard]] bool wasUnderway(const Model::MyVorletModel &site);

} // namespace Vorlet::Store::PublishProblem
