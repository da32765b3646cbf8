/*
 * Keeps a draft's fields, attachment list and folder in step between memory and disk. The create
 * and load functions build the object with its target, from which the constructor fixes the folder
 * path; the attachments are then adopted one by one. Changes to fields and list pass through
 * change(), which signals observers before and after, but they reach "Draft.json" through save()
 * alone. Loading also sweeps up interrupted copies and queues their repeat. Removal detaches the
 * draft from its owner before its folder is deleted.
 */
#include "draftmodel.h"

#include "draftlog.h"
#include "incomingnote.h"
#include "tr.h"

#include <platform/foldertree.h>
#include <model/urlutils.h>
#include <model/checkednames.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <platform/debugprint.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Writer {

// The files the article build makes in an article's public folder; never attachments.
static const QStringList generatedFileNames{
    u"index.html"_s, u"simple.html"_s, u"article.json"_s, u"nft.json"_s, u"nft.json.cid.txt"_s,
    u"_videoThumbnail.png"_s, u"_grid.jpg"_s, u"_grid.png"_s, u"_cover.png"_s, u"_preview.png"_s,
    u"article.md"_s};

// The same text form serves the record, idString() and the folder name of a new article's draft,
// so they can be compared as text.
static QString upperUuid(const QUuid &id)
{
    return JSONCoder::encodeUuid(id);
}

// Returns an empty path when the target, or the article's site, is gone; makeFolders() and
// remove() test for that.
static QString draftFolderOf(const DraftModel::Fields &fields, const DraftTarget &target)
{
    if (target.kind == DraftTarget::Kind::Article) {
        if (!target.article || !target.article->vorlet())
            return {};
        // Named by the article's id and not the draft's, so an article has one edit folder and a
        // second edit draft lands in the same place.
        return QDir(target.article->vorlet()->articleDraftsPath()).filePath(target.article->idString());
    }
    if (!target.site)
        return {};
    // Here the folder follows the draft's own id, so the id has to be final before the draft is
    // constructed.
    return QDir(target.site->draftsPath()).filePath(upperUuid(fields.id));
}

// The path is computed from the members, because the parameters have been moved from by then. This
// relies on m_fields and m_target being declared before m_basePath in the class.
DraftModel::DraftModel(Fields fields, DraftTarget target, QObject *parent)
    : QObject(parent)
    , m_fields(std::move(fields))
    , m_target(std::move(target))
    , m_basePath(draftFolderOf(m_fields, m_target)) // fixed: the target never changes
{
}

// QObject deletes the children after this body, when the DraftModel part no longer exists, so an
// attachment still pointing here would reach a destroyed owner.
DraftModel::~DraftModel()
{
    // The attachments are children; clear their back references before they go.
    for (Attachment *attachment : std::as_const(m_attachments))
        attachment->setDraft(nullptr);
}

QString DraftModel::idString() const
{
    return upperUuid(m_fields.id);
}

// --- folder ----------------------------------------------------------------------------------

QString DraftModel::basePath() const
{
    return m_basePath;
}

QString DraftModel::infoPath() const
{
    return QDir(basePath()).filePath(infoFileName);
}

QString DraftModel::attachmentsPath() const
{
    return QDir(basePath()).filePath(attachmentsFolderName);
}

QString DraftModel::previewPath() const
{
    return QDir(attachmentsPath()).filePath(previewFileName);
}

MyVorletModel *DraftModel::vorlet() const
{
    if (m_target.kind == DraftTarget::Kind::Article)
        return m_target.article ? m_target.article->vorlet() : nullptr;
    return m_target.site.data();
}

QString DraftModel::vorletUUIDString() const
{
    const MyVorletModel *site = vorlet();
    return site ? site->idString() : QString();
}

Result<> DraftModel::makeFolders() const
{
    // An empty path has to stop here: QDir reads it as the current directory, and "Attachments"
    // would be made wherever the program happens to run.
    if (basePath().isEmpty())
        return fail(VorletError::InternalError, ErrorCode::Invalid, Tr::tr("The draft has lost its site."));
    // The order matters, as the second folder lies inside the first.
    for (const QString &folder : {basePath(), attachmentsPath()}) {
        if (!Vorlet::Model::URLUtils::makeFolder(folder))
            return fail(VorletError::PersistenceError, ErrorCode::Io,
                        Tr::tr("The draft's folder could not be made."), folder);
    }
    return {};
}

// --- "Draft.json" ----------------------------------------------------------------------------

QJsonObject DraftModel::toJson() const
{
    QJsonArray attachments;
    for (const Attachment *attachment : m_attachments)
        attachments.append(attachment->toJson());
    // An empty external link is written as an empty string, and decode() reads a missing one the
    // same way. The scroller offset and the initial digest are not stored, so a loaded draft
    // starts with 0 and an empty digest.
    QJsonObject json{
        {u"id"_s, upperUuid(m_fields.id)},
        {u"date"_s, JSONCoder::encodeDate(m_fields.date)},
        {u"title"_s, m_fields.title},
        {u"content"_s, m_fields.content},
        {u"attachments"_s, attachments},
        {u"externalLink"_s, m_fields.externalLink},
    };
    putString(json, u"heroImage"_s, m_fields.heroImage);
    putStringMap(json, u"tags"_s, m_fields.tags);
    return json;
}

Result<DraftModel::Decoded> DraftModel::decode(const QByteArray &bytes)
{
    const Result<QJsonObject> json = JSONCoder::decodeObject(bytes);
    if (!json)
        return fail(json.error());
    // Read in the record's order; the first failure ends the read.
    JsonReader reader(*json, u"draft"_s);
    Decoded decoded;
    decoded.fields.id = reader.requiredUuid(u"id"_s);
    decoded.fields.date = reader.optionalDate(u"date"_s).value_or(QDateTime::currentDateTimeUtc());
    decoded.fields.title = reader.requiredString(u"title"_s);
    decoded.fields.content = reader.requiredString(u"content"_s);
    // The array is read with an optional read that would pass a missing key off as an empty list,
    // so absence is made a failure by hand. Testing failed() first keeps an earlier error from
    // being replaced.
    const bool attachmentsAbsent = !reader.failed() && reader.isAbsent(u"attachments"_s);
    if (attachmentsAbsent)
        reader.fail(u"attachments"_s, u"is missing"_s);
    const QJsonArray attachments = reader.optionalArray(u"attachments"_s).value_or(QJsonArray());
    decoded.fields.heroImage = reader.optionalString(u"heroImage"_s);
    decoded.fields.tags = reader.optionalStringMap(u"tags"_s).value_or(StringMap());
    decoded.fields.externalLink = reader.optionalString(u"externalLink"_s).value_or(QString());
    // Checked before any attachment is made, so there is nothing to free on this path.
    if (reader.failed())
        return fail(reader.error());

    for (const QJsonValue &value : attachments) {
        Result<Attachment *> attachment = value.isObject()
            ? Attachment::fromJson(value.toObject())
            : Result<Attachment *>(fail(ErrorCode::Parse, Tr::tr("The draft record could not be read."),
                                        u"draft: an attachment is not an object"_s));
        if (!attachment) {
            // The attachments decoded so far have no parent yet; without this they would leak when
            // the read fails.
            qDeleteAll(decoded.attachments);
            return fail(attachment.error());
        }
        // A name that is no plain file name never becomes a path; the entry is left out.
        if (const Result<QString> name = checkedAttachmentName((*attachment)->name());
            !name || *name != (*attachment)->name()) {
            // A name the check accepts just in a changed form is left out too, since it would no
            // longer match the stored one. This costs a single entry, whereas a malformed
            // attachment above fails the whole record.
            qCWarning(lcDraft).noquote() << "Leaving out the attachment" << (*attachment)->name()
                                         << "of draft" << decoded.fields.id.toString(QUuid::WithoutBraces);
            delete *attachment;
            continue;
        }
        decoded.attachments.append(*attachment);
    }
    return decoded;
}

Result<> DraftModel::save() const
{
    const Result<> written = JSONCoder::writeObjectFile(infoPath(), toJson());
    // The general write error is replaced by one about the draft, and its detail is kept for
    // diagnosis.
    if (!written)
        return fail(VorletError::PersistenceError, ErrorCode::Io, Tr::tr("The draft could not be saved."),
                    written.error().detail);
    return {};
}

// --- making and loading ----------------------------------------------------------------------

Result<DraftModel *> DraftModel::createForMyVorlet(MyVorletModel &site)
{
    Fields fields;
    fields.id = QUuid::createUuid();
    fields.date = QDateTime::currentDateTimeUtc();
    // Held by a unique_ptr so that each early return below deletes the object; release() then
    // hands the caller a draft without a parent.
    auto draft = std::make_unique<DraftModel>(fields, DraftTarget{DraftTarget::Kind::MyVorlet, &site, nullptr});
    // The folders come first, since save() writes into them.
    if (Result<> made = draft->makeFolders(); !made)
        return fail(made.error());
    if (Result<> saved = draft->save(); !saved)
        return fail(saved.error());
    return draft.release();
}

Result<DraftModel *> DraftModel::createFromArticle(MyArticleModel &article)
{
    Fields fields;
    // The draft gets an id of its own, although its folder is named by the article's id.
    fields.id = QUuid::createUuid();
    fields.date = article.article().created;
    fields.title = article.title();
    fields.content = article.content();
    fields.heroImage = article.fields().heroImage;
    fields.externalLink = article.fields().externalLink.value_or(QString());
    fields.tags = article.fields().tags.value_or(StringMap());
    auto draft = std::make_unique<DraftModel>(fields, DraftTarget{DraftTarget::Kind::Article, nullptr, &article});
    if (Result<> made = draft->makeFolders(); !made)
        return fail(made.error());

    const QDir publicFolder(article.publicBasePath());
    if (!publicFolder.exists())
        return fail(VorletError::PersistenceError, ErrorCode::Io,
                    Tr::tr("The files of the post could not be read."), publicFolder.path());
    // Hidden files are listed as well, and sorting by name makes the order of the attachments
    // repeatable.
    const QFileInfoList entries = publicFolder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                                             QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Generated files belong to the article build. Links are skipped because QFile::copy()
        // would follow them and copy whatever they lead to.
        if (generatedFileNames.contains(entry.fileName()) || entry.isSymLink())
            continue;
        const Result<QString> destination = attachmentPathIn(draft->attachmentsPath(), entry.fileName());
        if (!destination)
            continue;
        // QFile::copy() refuses to overwrite, and the folder may hold files from an earlier edit
        // draft of the same article, so the old file has to go first.
        if (QFileInfo::exists(*destination) && !QFile::remove(*destination))
            return fail(VorletError::PersistenceError, ErrorCode::Io,
                        Tr::tr("The attachment \"%1\" could not be copied.").arg(entry.fileName()), *destination);
        if (!QFile::copy(entry.filePath(), *destination))
            return fail(VorletError::PersistenceError, ErrorCode::Io,
                        Tr::tr("The attachment \"%1\" could not be copied.").arg(entry.fileName()), *destination);
        auto *attachment = new Attachment(entry.fileName(), attachmentTypeFromFile(entry.filePath()));
        draft->adopt(attachment);
        // Loaded without asking thumbnailsHere(), so this function has to run on the GUI thread.
        attachment->loadThumbnail();
    }
    // Saved last, so the record lists just the files whose copy succeeded.
    if (Result<> saved = draft->save(); !saved)
        return fail(saved.error());
    return draft.release();
}

Result<DraftModel *> DraftModel::load(const QString &folder, DraftTarget target, std::optional<QUuid> folderId)
{
    QFile file(QDir(folder).filePath(infoFileName));
    if (!file.open(QIODevice::ReadOnly))
        return fail(VorletError::PersistenceError, ErrorCode::Io, Tr::tr("The draft could not be read."),
                    file.fileName() + u": "_s + file.errorString());
    Result<Decoded> decoded = decode(file.readAll());
    if (!decoded)
        return fail(decoded.error());
    // The id is replaced before the constructor runs, because a site draft's folder path is
    // computed from it. A null id, or none given, keeps the one from the file.
    if (folderId && !folderId->isNull())
        decoded->fields.id = *folderId;
    auto draft = std::make_unique<DraftModel>(decoded->fields, std::move(target));
    // What copies cut off by a crash or a kill left: their temporary files go; a note of what
    // was copied has the copy made again once the stored attachments are in.
    const QDir attachments(draft->attachmentsPath());
    // Notes are gathered now and passed on by a queued call at the end. The draft is that call's
    // context object, so Qt drops the call if the draft is deleted first.
    QStringList notes;
    // QDir::Hidden is needed because the prefix begins with a dot. The sweep is over before any
    // copy is made again, so a new temporary file is not mistaken for a leftover.
    for (const QString &left : attachments.entryList({QString::fromUtf16(incomingPrefix) + u'*'},
                                                     QDir::Files | QDir::Hidden | QDir::System)) {
        if (left.endsWith(QString::fromUtf16(incomingNoteSuffix)))
            notes.append(attachments.filePath(left));
        else if (!QFile::remove(attachments.filePath(left)))
            qCWarning(lcDraft).noquote() << "Could not remove a cut-off copy:" << attachments.filePath(left);
    }
    // Themed file icons come from the GUI thread only; a draft loaded by a worker (the library
    // load) gets its thumbnails when a view asks for them.
    const bool guiThread = thumbnailsHere();
    for (Attachment *attachment : std::as_const(decoded->attachments)) {
        // Passes ownership from the decoded record to the draft.
        draft->adopt(attachment);
        if (guiThread)
            attachment->loadThumbnail();
    }
    // Made again once the draft is where it lives (a worker's draft moves to the GUI thread);
    // the load does not wait for them.
    if (!notes.isEmpty())
        QMetaObject::invokeMethod(draft.get(), [draft = draft.get(), notes] { draft->resumeCutOffCopies(notes); },
                                  Qt::QueuedConnection);
    return draft.release();
}

bool DraftModel::thumbnailsHere()
{
    // Without an application object the answer is false, so no thumbnail is tried.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

Result<DraftModel *> DraftModel::loadForMyVorlet(const QString &folder, MyVorletModel &site)
{
    // The folder's name is the draft's id; a folder named otherwise keeps the file's id.
    const QUuid folderId = JSONCoder::uuidFromString(QFileInfo(folder).fileName());
    return load(folder, DraftTarget{DraftTarget::Kind::MyVorlet, &site, nullptr}, folderId);
}

Result<DraftModel *> DraftModel::loadForArticle(const QString &folder, MyArticleModel &article)
{
    // An edit draft's folder carries the article's id, so its name must not replace the draft id
    // stored in the file.
    return load(folder, DraftTarget{DraftTarget::Kind::Article, nullptr, &article}, std::nullopt);
}

// --- fields ----------------------------------------------------------------------------------

void DraftModel::change(const std::function<void()> &apply)
{
    // Both signals are sent around the change in the same call: a directly connected observer
    // still sees the old value at aboutToChange() and the new one at changed(). Nothing is saved
    // here, and callers compare first so that an unchanged value sends no signals.
    Q_EMIT aboutToChange();
    apply();
    Q_EMIT changed();
}

void DraftModel::setDate(const QDateTime &date)
{
    // QDateTime compares moments, so the same instant given in another time zone counts as no
    // change.
    if (date != m_fields.date)
        change([&] { m_fields.date = date; });
}

void DraftModel::setTitle(const QString &title)
{
    if (title != m_fields.title)
        change([&] { m_fields.title = title; });
}

void DraftModel::setContent(const QString &content)
{
    if (content != m_fields.content)
        change([&] { m_fields.content = content; });
}

void DraftModel::setHeroImage(const std::optional<QString> &name)
{
    // No hero image and an empty name are different values here, so going from one to the other
    // signals a change.
    if (name != m_fields.heroImage)
        change([&] { m_fields.heroImage = name; });
}

void DraftModel::setExternalLink(const QString &link)
{
    if (link != m_fields.externalLink)
        change([&] { m_fields.externalLink = link; });
}

void DraftModel::setTags(const StringMap &tags)
{
    if (tags != m_fields.tags)
        change([&] { m_fields.tags = tags; });
}

void DraftModel::setScrollerOffset(float offset)
{
    // The offset signals observers like the other fields, although it is not part of the stored
    // record.
    if (offset != m_scrollerOffset)
        change([&] { m_scrollerOffset = offset; });
}

void DraftModel::adopt(Attachment *attachment)
{
    // Parent and back reference are set before the entry is appended, so observers of changed()
    // find an attachment that already knows its draft.
    attachment->setParent(this);
    attachment->setDraft(this);
    change([&] { m_attachments.append(attachment); });
}

void DraftModel::removeEntries(const std::function<bool(const Attachment &)> &matches)
{
    // Matches are gathered before anything is signalled: a call that matches nothing stays silent,
    // and several removals make one change. The files on disk are not touched.
    QList<Attachment *> removed;
    for (Attachment *attachment : std::as_const(m_attachments)) {
        if (matches(*attachment))
            removed.append(attachment);
    }
    if (removed.isEmpty())
        return;
    change([&] {
        m_attachments.removeIf([&](Attachment *a) { return removed.contains(a); });
    });
    for (Attachment *attachment : std::as_const(removed)) {
        // The back reference is cleared at once, while the object lives until the event loop runs,
        // so code further up the call that still holds the pointer does not dangle.
        attachment->setDraft(nullptr);
        attachment->deleteLater();
    }
}

// --- change detection ------------------------------------------------------------------------

QString DraftModel::contentFingerprint()
{
    // Sorting a copy lets the list be compared with the current order, so observers hear of a
    // change just when the order differs.
    QList<Attachment *> sorted = m_attachments;
    // The comparison goes by character code, so "B.png" comes before "a.png"; entries with equal
    // names keep their order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Attachment *a, const Attachment *b) { return a->name() < b->name(); });
    if (sorted != m_attachments)
        change([&] { m_attachments = sorted; });

    QStringList names;
    for (const Attachment *attachment : std::as_const(m_attachments))
        names.append(attachment->name());
    // Converted to UTC and cut to whole seconds, so the text does not depend on the local zone:
    // 09:30 at two hours ahead of UTC gives "07:30:00 +0000".
    const QString date = m_fields.date.toTimeZone(QTimeZone::utc()).toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" +0000"_s;
    // The order of the parts is fixed, because digests are compared as text. Tag values, the
    // external link and the files' contents take no part, so changing just those leaves the digest
    // as it was.
    return date + m_fields.title + m_fields.content + names.join(u',') + m_fields.tags.keys().join(u',')
        + m_fields.heroImage.value_or(QString());
}

QString DraftModel::contentSHA256()
{
    // Asking for the digest can sort the attachment list and send signals, since it goes through
    // contentFingerprint().
    return QString::fromLatin1(
        QCryptographicHash::hash(contentFingerprint().toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool DraftModel::isEmpty() const
{
    // Tags, external link and hero image are not considered: a draft holding just those counts as
    // empty.
    return m_fields.title.isEmpty() && m_fields.content.isEmpty() && m_attachments.isEmpty();
}

QDateTime DraftModel::folderCreationDate() const
{
    const QDateTime born = QFileInfo(infoPath()).birthTime();
    // The birth time is invalid when the file is missing or the file system does not record it.
    return born.isValid() ? born : m_fields.date;
}

// --- removal ---------------------------------------------------------------------------------

Result<> DraftModel::remove()
{
    if (m_target.kind == DraftTarget::Kind::Article) {
        // An article that has meanwhile been given another draft keeps it.
        if (m_target.article && m_target.article->draft() == this)
            m_target.article->setDraft(nullptr);
    } else if (m_target.site && m_target.site->drafts()) {
        QList<QObject *> drafts = *m_target.site->drafts();
        const qsizetype before = drafts.size();
        // Matched by id and not by pointer, so a second object loaded from the same draft leaves
        // the list too. Entries of other types stay.
        drafts.removeIf([this](QObject *other) {
            const auto *draft = qobject_cast<DraftModel *>(other);
            return draft && draft->id() == id();
        });
        // The site is given a new list just when something was taken out, which spares it a
        // needless update.
        if (drafts.size() != before)
            m_target.site->setDrafts(drafts);
    }
    debugPrint(u"Deleting draft "_s + idString() + u" at "_s + basePath());
    // An empty path means the target was already gone at construction. Deletion must not go on
    // with it, and like a missing folder it counts as success.
    if (basePath().isEmpty() || !QFileInfo::exists(basePath()))
        return {};
    // The draft is already detached by now, so a failure here leaves the folder on disk but the
    // draft out of its owner's list.
    if (!FolderTree::remove(basePath()))
        return fail(VorletError::PersistenceError, ErrorCode::Io, Tr::tr("The draft could not be deleted."),
                    basePath());
    return {};
}

// --- identity --------------------------------------------------------------------------------

bool DraftModel::sameDraft(const AttachmentOwner &other) const
{
    // Another kind of owner makes the cast give null, and the answer is then false.
    const auto *draft = dynamic_cast<const DraftModel *>(&other);
    return draft && equals(*draft);
}

bool DraftModel::equals(const DraftModel &other) const
{
    // The id alone decides: two objects loaded from one folder are equal even if their texts
    // differ.
    return this == &other || m_fields.id == other.m_fields.id;
}

size_t qHash(const DraftModel &draft, size_t seed)
{
    // Hashes the same id that equals() compares, so equal drafts get equal hashes, and editing a
    // draft does not move it within a hash table.
    return qHash(draft.id(), seed);
}

} // namespace Vorlet::Writer
