#pragma once

#include <QString>

// Names of the in-process notifications posted through NotificationCenter.
namespace Vorlet::Model::NotificationName {

inline const QString updateAvatar = QStringLiteral("VorletUpdateAvatarNotification");
inline const QString loadArticle = QStringLiteral("VorletLoadArticleNotification");
inline const QString publishMyVorlet = QStringLiteral("VorletPublishMyVorletNotification");
// The only name without the "Notification" suffix; its object is the node's API port.
inline const QString updateArticleViewRuleList = QStringLiteral("VorletUpdateArticleViewRuleList");
inline const QString followingArticleReadChanged =
    QStringLiteral("VorletFollowingArticleReadChangedNotification");
inline const QString myArticleBuilt = QStringLiteral("VorletMyArticleBuiltNotification");
inline const QString scrollToTopArticleList = QStringLiteral("VorletScrollToTopArticleListNotification");
inline const QString scrollToArticle = QStringLiteral("VorletScrollToArticleNotification");
// The writer's editor listens to writerInsertText + "-" + the draft's upper-case UUID.
inline const QString writerInsertText = QStringLiteral("VorletWriterInsertTextNotification");
inline const QString writerRemoveText = QStringLiteral("VorletWriterRemoveTextNotification");
// Object: a map with the texts "title" and "subtitle" of the main window.
inline const QString zevoUpdateWindowTitles = QStringLiteral("VorletZevoUpdateWindowTitlesNotification");
inline const QString keyManagerReloadUI = QStringLiteral("VorletKeyManagerReloadUINotification");
inline const QString publishedFoldersDashboardProcessUnpublishedFolders =
    QStringLiteral("PublishedFoldersDashboardProcessUnpublishedFoldersNotification");

// writerInsertText for one draft.
inline QString writerInsertTextFor(const QString &draftId)
{
    return writerInsertText + u'-' + draftId;
}

} // namespace Vorlet::Model::NotificationName
