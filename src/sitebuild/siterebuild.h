#pragma once

#include "sitebuildhooks.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QString>

namespace Vorlet::Model {
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Render {

// Renders a whole site again: every article through the article build, chunk by chunk on
// parallel workers, then the site's own files; saves the record of finished media work
// ("ops.json") and asks for the site to be published. The site counts as busy until its last
// file is written.
namespace SiteRebuild {

struct Summary
{
    int articles = 0; // articles the rebuild built
    int failed = 0;   // of those, the ones whose build failed
    QString reason;   // why the first of those failed: its title and the error
};

// Whether the rebuild shows its progress sheet: one the user asked for does; one that follows
// an edit on disk runs in the background, leaving the user in the window they work in.
enum class Progress { Shown, Quiet };

// Whether the end of the rebuild asks for the site to be published: one after an edit on disk
// leaves that to its caller, which publishes once the edits have stopped.
enum class Publishing { Asked, Left };

// Fails when the template is missing, its assets cannot be copied or the site render fails; a
// failed article does not stop the rebuild but is counted, logged and told to the user, and the
// site is not published then (its reason is the site's build problem until a build mends it).
[[nodiscard]] QCoro::Task<Result<Summary>> rebuild(Model::MyVorletModel &site, SiteBuildHooks hooks,
                                                   Progress progress = Progress::Shown,
                                                   Publishing publishing = Publishing::Asked);

// Articles built at the same time: the processor count, at most 8.
[[nodiscard]] int chunkSize();

// "ipns://" + the name's first 3 characters + "..." + its last 4 (a short name as it is).
[[nodiscard]] QString windowSubtitle(const QString &ipns);

// The desktop notice's title and subtitle for a finished rebuild; an incomplete one names why.
[[nodiscard]] std::pair<QString, QString> noticeText(const QString &siteName, const Summary &summary);

} // namespace SiteRebuild

} // namespace Vorlet::Render
