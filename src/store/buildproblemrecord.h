#pragma once

#include <platform/result.h>
#include <sitebuild/buildproblems.h>

#include <QString>

#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store::BuildProblemRecord {

// Why the site's last build failed, kept beside its record so that after a restart the site's
// row still says so and the site is not published with the pages of that build:
// My/<id>/buildProblem.json, {"render": text, "articles": [{"id": id, "reason": text}],
// "unfinished": true while a build is under way, "at": time}. The file is absent while the
// site's builds went through and none is under way, as in libraries older than it.
QString path(const Model::MyVorletModel &site);

// The stored problems; none when there is no file, or it is not a record of this kind.
std::optional<Render::BuildProblems::Record> load(const Model::MyVorletModel &site);

// Writes the problems atomically (at most so many posts, each reason cut to a sentence's length);
// without a problem the file goes.
[[nodiscard]] Result<> save(const Model::MyVorletModel &site, const Render::BuildProblems::Record &problems);

} // namespace Vorlet::Store::BuildProblemRecord
