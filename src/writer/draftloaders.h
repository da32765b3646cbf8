#pragma once

#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>

namespace Vorlet::Writer {

// What the site loader calls for the drafts on disk: the drafts of new articles (kept in the
// site's list) and an article's edit draft (kept as the article's draft). A draft that does
// not load is left out. Safe on the loader's worker threads: the drafts are children of their
// site or article and move with them.
Publish::DraftLoader draftLoader();
Publish::ArticleDraftLoader articleDraftLoader();

} // namespace Vorlet::Writer
