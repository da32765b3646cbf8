/*
 * Wraps DraftModel's two load functions as callbacks that return a plain QObject or the load's
 * error. An article becomes its draft's parent here, while a site's draft is returned without one
 * and needs its owner set afterwards.
 */
#include "draftloaders.h"

#include "draftmodel.h"

#include <model/myarticlemodel.h>

namespace Vorlet::Writer {

Publish::DraftLoader draftLoader()
{
    return [](const QString &folder, Model::MyVorletModel &site) -> Result<QObject *> {
        Result<DraftModel *> draft = DraftModel::loadForMyVorlet(folder, site);
        if (!draft)
            return fail(draft.error());
        return *draft; // setDrafts() makes the site its parent
    };
}

Publish::ArticleDraftLoader articleDraftLoader()
{
    return [](const QString &folder, Model::MyArticleModel &article) -> Result<QObject *> {
        Result<DraftModel *> draft = DraftModel::loadForArticle(folder, article);
        if (!draft)
            return fail(draft.error());
        (*draft)->setParent(&article);
        return *draft;
    };
}

} // namespace Vorlet::Writer
