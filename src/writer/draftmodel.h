#pragma once

#include <model/attachment.h>
#include <model/jsonreader.h>
#include <platform/result.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Writer {

// What a draft becomes: a new article of a site, or the edit of an existing article. The draft
// never keeps either alive; a target that was deleted reads as null.
struct DraftTarget
{
    enum class Kind { MyVorlet, Article };
    Kind kind = Kind::MyVorlet;
    QPointer<Model::MyVorletModel> site;      // for Kind::MyVorlet
    QPointer<Model::MyArticleModel> article;  // for Kind::Article
};

// The editable state of one article before it is sent, kept in a folder of its own:
// "Draft.json" and "Attachments" (the files and the rendered "preview.html"). A draft of a new
// article lives in "My/<site>/Drafts/<draft id>", an edit draft in
// "My/<site>/Articles/Drafts/<article id>". GUI thread only; observers get aboutToChange()
// before and changed() after every change of a field.
class DraftModel final : public QObject, public Model::AttachmentOwner
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DraftModel)
public:
    // The stored form of "Draft.json" without the attachments' back references.
    struct Fields
    {
        QUuid id;
        QDateTime date;
        QString title;
        QString content;
        std::optional<QString> heroImage;
        QString externalLink; // empty: none
        Model::StringMap tags;
        friend bool operator==(const Fields &, const Fields &) = default;
    };

    static inline const QString infoFileName = QStringLiteral("Draft.json");
    static inline const QString attachmentsFolderName = QStringLiteral("Attachments");
    static inline const QString previewFileName = QStringLiteral("preview.html");

    DraftModel(Fields fields, DraftTarget target, QObject *parent = nullptr);
    ~DraftModel() override;

    // --- making and loading --------------------------------------------------------------------
    // An empty draft of a new article of `site`, with its folders and "Draft.json" on disk.
    [[nodiscard]] static Result<DraftModel *> createForMyVorlet(Model::MyVorletModel &site);
    // An edit draft of `article`: its fields, and the files of its public folder that the
    // article build did not generate, copied into "Attachments".
    [[nodiscard]] static Result<DraftModel *> createFromArticle(Model::MyArticleModel &article);
    // The name of a copy into the attachments folder while it is made; one left by a copy cut
    // off (a crash, a kill) belongs to no attachment and goes when the draft is loaded. Its note
    // (see IncomingNote) names the file copied: while that file is still there, the load copies
    // it again, registers it and saves the draft.
    static constexpr char16_t incomingPrefix[] = u".incoming-";

    // A draft of a new article from its folder; the folder's name, when it is a UUID, is the id.
    [[nodiscard]] static Result<DraftModel *> loadForMyVorlet(const QString &folder, Model::MyVorletModel &site);
    [[nodiscard]] static Result<DraftModel *> loadForArticle(const QString &folder, Model::MyArticleModel &article);

    // --- "Draft.json" ----------------------------------------------------------------------------
    QJsonObject toJson() const;
    // The stored fields and attachments; a missing required key, a wrong type or an unknown
    // attachment kind fails. A missing or null date reads as now.
    struct Decoded
    {
        Fields fields;
        QList<Model::Attachment *> attachments; // owned by the caller until given to a draft
    };
    [[nodiscard]] static Result<Decoded> decode(const QByteArray &json);
    // Writes "Draft.json" atomically: a crash leaves the previous record whole.
    [[nodiscard]] Result<> save() const;

    // --- fields ------------------------------------------------------------------------------
    QUuid id() const { return m_fields.id; }
    QString idString() const;
    const Fields &fields() const { return m_fields; }
    QDateTime date() const { return m_fields.date; }
    void setDate(const QDateTime &date);
    QString title() const { return m_fields.title; }
    void setTitle(const QString &title);
    QString content() const { return m_fields.content; }
    void setContent(const QString &content);
    std::optional<QString> heroImage() const { return m_fields.heroImage; }
    void setHeroImage(const std::optional<QString> &name);
    QString externalLink() const { return m_fields.externalLink; }
    void setExternalLink(const QString &link);
    Model::StringMap tags() const { return m_fields.tags; }
    void setTags(const Model::StringMap &tags);
    float scrollerOffset() const { return m_scrollerOffset; }
    void setScrollerOffset(float offset);
    const QList<Model::Attachment *> &attachments() const { return m_attachments; }
    QString initialContentSHA256() const { return m_initialContentSHA256; }
    void setInitialContentSHA256(const QString &digest) { m_initialContentSHA256 = digest; }

    const DraftTarget &target() const { return m_target; }
    // The draft's site: the target site, or the target article's site; null when gone.
    Model::MyVorletModel *vorlet() const;
    QString vorletUUIDString() const;

    // --- folder -------------------------------------------------------------------------------
    QString basePath() const;
    QString infoPath() const;
    QString attachmentsPath() const override;
    QString previewPath() const;

    // --- change detection ----------------------------------------------------------------------
    // Date (UTC, "yyyy-MM-dd HH:mm:ss +0000"), title, content, the attachment names sorted and
    // joined with ",", the tag keys joined with ",", the hero image. Sorts the attachment list
    // by name first (observers see that change).
    QString contentFingerprint();
    // SHA-256 of the fingerprint's UTF-8 bytes, 64 lower-case hexadecimal digits.
    QString contentSHA256();
    bool isEmpty() const;
    // When "Draft.json" was made, as the file system records it; the draft's date otherwise.
    QDateTime folderCreationDate() const;

    // --- attachments ---------------------------------------------------------------------------
    // Copies a file into the draft and saves the draft. A file already in the draft's folder
    // under its name is only registered again; another file replaces one of the same name only
    // once its copy is whole. One video per draft: adding a video drops the other video entries
    // (their files stay). The first image of an empty list becomes the hero image.
    [[nodiscard]] Result<Model::Attachment *> addAttachment(const QString &filePath, Model::AttachmentType type);
    // Stores received bytes under a checked name (written atomically), of the kind the MIME type
    // names; never sets the hero image.
    [[nodiscard]] Result<Model::Attachment *> addAttachmentFromData(const QByteArray &bytes, const QString &fileName,
                                                                    const QString &mimeType);
    // Registers a file already in "Attachments"; a ".tiff" file becomes a ".png" first.
    [[nodiscard]] Result<Model::Attachment *> addPhotoAsPNG(const QString &fileName, const QString &path,
                                                            Model::AttachmentType type);
    // Removes the attachment and its file; a failed removal leaves the entry. Never fails.
    void deleteAttachment(const QString &fileName);
    // Empties the attachment list; the files stay in "Attachments".
    void clearAttachments();

    // --- preview ------------------------------------------------------------------------------
    // Renders the content into the writer's preview page at previewPath().
    [[nodiscard]] Result<> renderPreview() const;

    // --- removal ------------------------------------------------------------------------------
    // Detaches the draft from its article or its site's list, then removes its folder (one that
    // is already gone is no failure).
    [[nodiscard]] Result<> remove();

    // --- identity -------------------------------------------------------------------------------
    QUuid draftId() const override { return m_fields.id; }
    bool sameDraft(const Model::AttachmentOwner &other) const override;
    bool equals(const DraftModel &other) const;

Q_SIGNALS:
    void aboutToChange();
    void changed();
    // The copies cut off at the last run that were made again at this load are recorded.
    void cutOffCopiesResumed();

private:
    void change(const std::function<void()> &apply);
    void adopt(Model::Attachment *attachment);
    void removeEntries(const std::function<bool(const Model::Attachment &)> &matches);
    [[nodiscard]] static Result<DraftModel *> load(const QString &folder, DraftTarget target,
                                                    std::optional<QUuid> folderId);
    [[nodiscard]] Result<> makeFolders() const;
    // Makes again, on a worker, the copies whose notes are at `notePaths`; records them and
    // removes the notes when done (cutOffCopiesResumed).
    void resumeCutOffCopies(const QStringList &notePaths);
    // Records the copy at `destination` and removes its note (none: empty) once saved.
    [[nodiscard]] Result<Model::Attachment *> recordCopy(const QString &name, const QString &destination,
                                                         Model::AttachmentType type, const QString &notePath);
    // Whether attachments may load their thumbnails here (themed icons: the GUI thread only).
    static bool thumbnailsHere();

    Fields m_fields;
    QList<Model::Attachment *> m_attachments; // children of the draft
    DraftTarget m_target;
    QString m_basePath;
    float m_scrollerOffset = 0;
    QString m_initialContentSHA256;
};

size_t qHash(const DraftModel &draft, size_t seed = 0);

} // namespace Vorlet::Writer
