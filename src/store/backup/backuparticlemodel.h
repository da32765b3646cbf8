#pragma once

#include <model/myarticlerecord.h>
#include <platform/result.h>

#include <QJsonObject>

namespace Vorlet::Model {
class MyArticleModel;
}

namespace Vorlet::Store {

// One article inside a backup record: every stored field of the article, with the presence
// rules of the bundle (no defaults: an absent field stays absent). "starType" is required here
// and a missing summary writes no key.
struct BackupArticleModel
{
    Model::MyArticleRecord record;

    static BackupArticleModel fromArticle(const Model::MyArticleModel &article);

    QJsonObject toJson() const;
    // Fails on a missing required key, a value of the wrong type, an id that is not a UUID
    // or a kind or star outside its cases.
    [[nodiscard]] static Result<BackupArticleModel> fromJson(const QJsonObject &json);

    friend bool operator==(const BackupArticleModel &, const BackupArticleModel &) = default;
};

} // namespace Vorlet::Store
