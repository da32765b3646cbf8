/*
 * Converts the node's repository figures between JSON and IPFSRepoState; a reply with any
 * unreadable field is refused as a whole.
 */
#include "ipfsrepostate.h"

#include "replyfields.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

QJsonObject toJson(const IPFSRepoState &state)
{
    return {{u"RepoSize"_s, state.repoSize},
            {u"StorageMax"_s, state.storageMax},
            {u"NumObjects"_s, state.numObjects},
            {u"RepoPath"_s, state.repoPath},
            {u"Version"_s, state.version}};
}

Result<IPFSRepoState> ipfsRepoStateFromJson(const QJsonObject &json)
{
    const auto repoSize = ReplyFields::integer(json, u"RepoSize"_s);
    const auto storageMax = ReplyFields::integer(json, u"StorageMax"_s);
    const auto numObjects = ReplyFields::integer(json, u"NumObjects"_s);
    const auto repoPath = ReplyFields::string(json, u"RepoPath"_s);
    const auto version = ReplyFields::string(json, u"Version"_s);
    if (const auto error = ReplyFields::firstError(repoSize, storageMax, numObjects, repoPath, version))
        return fail(*error);
    // Filled by position, so the order must follow the declaration of the struct: the first three
    // are all qint64, and a swap would compile unnoticed.
    return IPFSRepoState{*repoSize, *storageMax, *numObjects, *repoPath, *version};
}

} // namespace Vorlet::Ipfs
