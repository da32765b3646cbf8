/*
 * Gives each failure case a fixed number, which `Error::kind` carries beside the broader
 * ErrorCode. The overload of fail() that takes a VorletError sets it, while the one that takes
 * only a code and texts leaves it at UnknownError.
 */
#pragma once

namespace Vorlet {

// The program's own failure cases, in their fixed order (the numbers are stable). The cases
// carry no texts: every place that reports one chooses its own words.
enum class VorletError {
    // The default of `Error::kind`, so this value also means that no case of the program's own was
    // named.
    UnknownError = 0,
    PersistenceError = 1,
    NetworkError = 2,
    IPFSError = 3,
    IPFSAPIError = 4,
    IPFSInactiveError = 5,
    EthereumError = 6,
    VorletFeedError = 7,
    VorletExistsError = 8,
    VorletNotExistsError = 9,
    MissingTemplateError = 10,
    MissingVorletKeyError = 11,
    AvatarError = 12,
    PodcastCoverArtError = 13,
    ImportVorletError = 14,
    ExportVorletError = 15,
    ImportVorletArticleError = 16,
    ImportVorletArticlePublishingError = 17,
    ImportUnsupportedFileTypeError = 18,
    FileExistsError = 19,
    DirectoryNotExistsError = 20,
    FollowLocalVorletError = 21,
    FollowVorletVerifyError = 22,
    InvalidVorletURLError = 23,
    ENSNoContentHashError = 24,
    DotBitNoDWebRecordError = 25,
    DotBitIPNSResolveError = 26,
    RenderMarkdownError = 27,
    PublishedServiceFolderUnchangedError = 28,
    PublishedServiceFolderPermissionError = 29,
    MovePublishingVorletArticleError = 30,
    WalletConnectV2ProjectIDMissingError = 31,
    PublicAPIError = 32,
    KeyManagerSavingKeyError = 33,
    KeyManagerLoadingKeyError = 34,
    KeyManagerDeletingKeyError = 35,
    KeyManagerGeneratingKeyError = 36,
    KeyManagerImportingKeyError = 37,
    KeyManagerImportingKeyExistsError = 38,
    KeyManagerExportingKeyExistsError = 39,
    ServiceAirDropNotExistsError = 40,
    WriterUnsupportedAttachmentTypeError = 41,
    // The highest number in use: a new case goes after it, as 43, because inserting one further up
    // and renumbering would shift the cases behind it.
    InternalError = 42,
};

} // namespace Vorlet
