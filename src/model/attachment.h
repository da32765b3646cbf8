#pragma once

#include "attachmenttype.h"

#include <platform/result.h>

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QUuid>

#include <optional>

namespace Vorlet::Model {

// What an attachment needs of the draft that owns it; the draft type implements it.
class AttachmentOwner
{
public:
    virtual ~AttachmentOwner() = default;
    virtual QUuid draftId() const = 0;
    virtual QString attachmentsPath() const = 0; // the folder the attachment files live in
    // The same draft: the same object, or the same class with the same id.
    virtual bool sameDraft(const AttachmentOwner &other) const = 0;
};

// One file attached to a draft. The draft owns it; the back reference does not.
class Attachment final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Attachment)
public:
    Attachment(QString name, AttachmentType type, QDateTime created = QDateTime::currentDateTimeUtc(),
               QObject *parent = nullptr);

    // From the stored form {"name", "type", "created"}; every key is required.
    [[nodiscard]] static Result<Attachment *> fromJson(const QJsonObject &json, QObject *parent = nullptr);
    QJsonObject toJson() const;

    QString name() const { return m_name; }
    AttachmentType type() const { return m_type; }
    void setType(AttachmentType type);
    QDateTime created() const { return m_created; }
    QImage thumbnail() const { return m_thumbnail; }
    AttachmentOwner *draft() const { return m_draft; }
    void setDraft(AttachmentOwner *draft) { m_draft = draft; }

    // The text the writer inserts for this attachment: a link for a file, an image tag for an
    // image (with its pixel width when the file is a bitmap), nothing for video and audio.
    // The name is HTML-escaped wherever it stands in the markup.
    std::optional<QString> markup() const;
    // A centred square preview of an image, at most 128 pixels; for other files (and images
    // that do not load) the file's themed icon at 128 pixels when there is one.
    void loadThumbnail();

    bool equals(const Attachment &other) const;

Q_SIGNALS:
    void aboutToChange();
    void changed();

private:
    QString filePath() const;

    QString m_name;
    AttachmentType m_type;
    QDateTime m_created;
    QImage m_thumbnail;
    AttachmentOwner *m_draft = nullptr; // not owned; the draft outlives its attachments
};

size_t qHash(const Attachment &attachment, size_t seed = 0);

} // namespace Vorlet::Model
