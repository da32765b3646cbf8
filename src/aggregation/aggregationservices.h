#pragma once

#include <following/remotefetch.h>
#include <model/attachmentlimits.h>
#include <platform/result.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Store {
class VorletStore;
} // namespace Vorlet::Store

namespace Vorlet::Aggregation {

inline constexpr qint64 maxPageBytes = 10 * 1024 * 1024;          // feeds, pages, site documents
inline constexpr qint64 maxImageBytes = 20 * 1024 * 1024;         // social images
inline constexpr qint64 maxMediaBytes = Model::maxAttachmentBytes; // attachments and videos, on disk
inline constexpr int connectTimeoutMs = 15'000;
inline constexpr int totalTimeoutMs = 60'000;
inline constexpr int mediaTotalTimeoutMs = 600'000;

// What an aggregation run calls of its neighbours: the store whose status fields show the
// run, the local gateway, the site build and publishing, and the bounds of every fetch.
// The application's composition root fills every entry; a test fills its own.
struct AggregationServices
{
    QPointer<Store::VorletStore> store;
    // "http://127.0.0.1:<port>", no trailing slash.
    std::function<QString()> gateway;
    std::function<QCoro::Task<Result<>>(Model::MyArticleModel *article)> buildArticle;
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> renderSite;
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> publish;

    Following::FetchLimits pageLimits{maxPageBytes, connectTimeoutMs, totalTimeoutMs};
    Following::FetchLimits imageLimits{maxImageBytes, connectTimeoutMs, totalTimeoutMs};
    Following::FetchLimits mediaLimits{maxMediaBytes, connectTimeoutMs, mediaTotalTimeoutMs};
    // Where video thumbnails of the video site are fetched from.
    QString youTubeImageOrigin = QStringLiteral("https://img.youtube.com");

    int publishingMessageDelayMs = 2'000;
    int finishDelayMs = 4'000;
};

} // namespace Vorlet::Aggregation
