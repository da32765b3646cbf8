#pragma once

#include "vorletpublishedfolder.h"

#include <ipfs/ipfspublished.h>
#include <model/helpers.h>
#include <platform/result.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace Vorlet::Folders::StoreSupport {

// What the parts of the published-folder store share: how the log names a folder or an error,
// the per-folder settings' names, the notices they post to the dashboard, and the node's
// "name/publish" that publishing and unpublishing both call.
QString describe(const VorletPublishedFolder &folder);
QString describe(const Error &error);
// "<prefix><key name>", the name of one folder's entry in the settings.
QString settingsKey(const char *prefix, const QString &keyName);
void post(const QString &name, const QVariant &object = {});
// The arguments of the node's "name/publish" that points `keyName` at `cid`, and its answer.
Model::QueryParameters namePublishArguments(const QString &cid, const QString &keyName, const QString &lifetime);
[[nodiscard]] Result<Ipfs::IPFSPublished> publishedReply(const QByteArray &body);

} // namespace Vorlet::Folders::StoreSupport
