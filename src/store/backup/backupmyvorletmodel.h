#pragma once

#include "backuparticlemodel.h"

#include <model/myvorletrecord.h>
#include <platform/result.h>

#include <QJsonObject>
#include <QList>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store {

// The record "vorlet.json" of a backup bundle: every stored field of the site and its articles
// in the site's order. There are no defaults: a field the site has no value for stays absent.
struct BackupMyVorletModel
{
    Model::MyVorletRecord site;
    QList<BackupArticleModel> articles;

    // The site's fields as they are, without its service credentials: the bundle may be
    // shared, so the user enters them again after an import. The articles as loaded.
    static BackupMyVorletModel fromSite(const Model::MyVorletModel &site);

    // An absent field writes no key; "articles" is always written.
    QJsonObject toJson() const;
    // Fails as a whole on a missing required key (also in any article), a value of the wrong
    // type, a bad id or a kind or star outside its cases. Unknown keys are ignored.
    [[nodiscard]] static Result<BackupMyVorletModel> fromJson(const QJsonObject &json);

    friend bool operator==(const BackupMyVorletModel &, const BackupMyVorletModel &) = default;
};

} // namespace Vorlet::Store
