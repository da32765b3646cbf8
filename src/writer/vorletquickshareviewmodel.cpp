/*
 * Holds the post being composed and carries it from chosen or pasted files to a sent article. A
 * paste is turned into files and handed to prepareFiles(), which clears the previous post, picks
 * the target site and fills in a title; send() then builds a draft from the fields, saves it and
 * passes it to the sending code. The sending flag guards the draft while that runs: a second send
 * is refused, and clearing the fields leaves the draft alone. Coroutines check that the model
 * still exists after each wait before they touch its members.
 */
#include "vorletquickshareviewmodel.h"

#include "draftmodel.h"
#include "tr.h"

#include <model/attachmenttype.h>
#include <model/helpers.h>
#include <model/jsoncoder.h>
#include <model/myvorletmodel.h>
#include <model/tagaddition.h>
#include <platform/debugprint.h>
#include <platform/poolwork.h>
#include <templatestore/templatestore.h>

#include <QBuffer>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QSettings>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Writer {

static std::optional<QuickShareSources> &sharedSources()
{
    static std::optional<QuickShareSources> sources;
    return sources;
}

void VorletQuickShareViewModel::setSharedSources(QuickShareSources sources)
{
    sharedSources() = std::move(sources);
}

VorletQuickShareViewModel &VorletQuickShareViewModel::shared()
{
    // The initialiser runs once, on the first call. Shared sources set after that do not reach
    // this instance; setSources() does.
    static VorletQuickShareViewModel model(sharedSources().value_or(QuickShareSources{}));
    return model;
}

static std::optional<QUuid> rememberedVorletID()
{
    const QVariant value = QSettings().value(VorletQuickShareViewModel::lastSelectedVorletIDKey);
    // A missing setting has no string type, so it ends here as nothing remembered.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QUuid id = JSONCoder::uuidFromString(value.toString());
    return id.isNull() ? std::nullopt : std::optional(id);
}

// The random id matches no site, so there is no target until a remembered or chosen id replaces
// it.
VorletQuickShareViewModel::VorletQuickShareViewModel(QuickShareSources sources, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_selectedVorletID(QUuid::createUuid())
{
    if (const std::optional<QUuid> remembered = rememberedVorletID())
        setSelectedVorletID(*remembered);
}

VorletQuickShareViewModel::~VorletQuickShareViewModel() = default;

// --- fields ------------------------------------------------------------------------------------

template<typename T>
static void assign(VorletQuickShareViewModel *model, T &member, const T &value,
                   void (VorletQuickShareViewModel::*changed)())
{
    // An unchanged value emits nothing, so a listener that writes the same value back does not
    // start a loop. The member is set before the signal, so listeners read the new value.
    if (member == value)
        return;
    member = value;
    Q_EMIT(model->*changed)();
}

void VorletQuickShareViewModel::setMyVorlets(const QList<MyVorletModel *> &sites)
{
    // Guarded pointers turn null when a site is destroyed, and getTargetVorlet() skips those
    // entries.
    QList<QPointer<MyVorletModel>> held;
    for (MyVorletModel *site : sites)
        held.append(site);
    assign(this, m_myVorlets, held, &VorletQuickShareViewModel::myVorletsChanged);
}

void VorletQuickShareViewModel::setSelectedVorletID(const QUuid &id)
{
    // Stored before the comparison in assign(), so even choosing the same id again writes the
    // setting.
    QSettings().setValue(lastSelectedVorletIDKey, JSONCoder::encodeUuid(id));
    assign(this, m_selectedVorletID, id, &VorletQuickShareViewModel::selectedVorletIDChanged);
}

void VorletQuickShareViewModel::setTitle(const QString &title)
{
    assign(this, m_title, title, &VorletQuickShareViewModel::titleChanged);
}

void VorletQuickShareViewModel::setContent(const QString &content)
{
    assign(this, m_content, content, &VorletQuickShareViewModel::contentChanged);
}

void VorletQuickShareViewModel::setTags(const StringMap &tags)
{
    assign(this, m_tags, tags, &VorletQuickShareViewModel::tagsChanged);
}

void VorletQuickShareViewModel::setAvailableTags(const QMap<QString, qint64> &tags)
{
    assign(this, m_availableTags, tags, &VorletQuickShareViewModel::availableTagsChanged);
}

void VorletQuickShareViewModel::setNewTag(const QString &text)
{
    assign(this, m_newTag, text, &VorletQuickShareViewModel::newTagChanged);
}

void VorletQuickShareViewModel::setExternalLink(const QString &link)
{
    assign(this, m_externalLink, link, &VorletQuickShareViewModel::externalLinkChanged);
}

// A file named as a picture whose bytes are none (a text file called "photo.jpg") would leave
// the composer blank and the page with a broken picture: it is not taken.
static QList<QUrl> withoutFakePictures(const QList<QUrl> &urls)
{
    QList<QUrl> kept;
    for (const QUrl &url : urls) {
        // URLs that are not local files cannot be checked this way and are kept.
        if (!url.isLocalFile() || !isNamedAsPictureButIsNot(url.toLocalFile()))
            kept.append(url);
    }
    return kept;
}

void VorletQuickShareViewModel::setFileURLs(const QList<QUrl> &urls)
{
    const QList<QUrl> kept = withoutFakePictures(urls);
    QStringList leftOut;
    for (const QUrl &url : urls) {
        if (!kept.contains(url))
            leftOut.append(QFileInfo(url.toLocalFile()).fileName());
    }
    // Both lists count: going from a.png alone to a.png plus a fake b.jpg keeps the same files,
    // but the composer must still hear of the name left out.
    if (kept == m_fileURLs && leftOut == m_leftOut)
        return;
    m_fileURLs = kept;
    m_leftOut = leftOut;
    Q_EMIT fileURLsChanged();
}

void VorletQuickShareViewModel::watchTemplates(Render::TemplateStore &store)
{
    // Passing this as the context ends the connection with the model. The target is looked up at
    // each reload, so a change of site in between is respected, and a template that still has a
    // problem is not announced.
    connect(&store, &Render::TemplateStore::templateReloaded, this, [this, watched = QPointer(&store)](const QString &name) {
        const MyVorletModel *site = getTargetVorlet();
        if (watched && site && site->record().templateName == name && !watched->templateProblem(name))
            Q_EMIT targetTemplateLoaded();
    });
}

void VorletQuickShareViewModel::setSending(bool sending)
{
    assign(this, m_sending, sending, &VorletQuickShareViewModel::sendingChanged);
}

void VorletQuickShareViewModel::setDraft(DraftModel *draft)
{
    // Setting the draft already held must not delete it. A replaced one goes through
    // deleteLater(), so it is destroyed only when control is back in the event loop.
    if (m_draft && m_draft != draft)
        m_draft->deleteLater();
    m_draft = draft;
    if (draft)
        draft->setParent(this);
}

// --- tags --------------------------------------------------------------------------------------

void VorletQuickShareViewModel::addTag()
{
    // Works on a copy, so a refused tag leaves the post's tags untouched and sends no
    // tagsChanged().
    StringMap tags = m_tags;
    const MyVorletModel *site = getTargetVorlet();
    const Result<bool> added = Model::addTag(tags, m_newTag, site ? site->allTags() : StringMap());
    if (!added) {
        Q_EMIT tagRefused(added.error().message);
        return;
    }
    // No error, but nothing was added either: the tags and the typed text stay as they are.
    if (!*added)
        return;
    setTags(tags);
    setNewTag(QString());
}

void VorletQuickShareViewModel::removeTag(const QString &name)
{
    StringMap tags = m_tags;
    // Tags are keyed by slug, so the name is turned into one before the lookup; tagsChanged()
    // follows only a real removal.
    if (tags.remove(slugified(name)))
        setTags(tags);
}

void VorletQuickShareViewModel::addPreviouslyUsedTag(const QString &name)
{
    StringMap tags = m_tags;
    const QString key = slugified(name);
    if (const auto other = tags.constFind(key); other != tags.cend() && *other != name) {
        // The slug already belongs to a tag with another name. This call runs on the local copy
        // only to obtain the reason for the refusal, and the post's tags do not change.
        const Result<bool> refused = Model::addTag(tags, name);
        Q_EMIT tagRefused(refused ? QString() : refused.error().message);
        return;
    }
    tags.insert(key, name);
    setTags(tags);
}

// --- operations --------------------------------------------------------------------------------

MyVorletModel *VorletQuickShareViewModel::getTargetVorlet() const
{
    for (const QPointer<MyVorletModel> &site : m_myVorlets) {
        if (site && site->id() == m_selectedVorletID)
            return site.data();
    }
    return nullptr;
}

// Short date and medium time in the user's language: "12/19/26, 8:15:30 AM".
static QString defaultTitle()
{
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    // Short time formats often lack seconds, so they are added: "h:mm AP" becomes "h:mm:ss AP". A
    // format that already contains an s is left alone.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(u's'))
        timeFormat.replace(u"mm"_s, u"mm:ss"_s);
    return locale.toString(now.date(), QLocale::ShortFormat) + u", "_s + locale.toString(now.time(), timeFormat);
}

Result<> VorletQuickShareViewModel::prepareFiles(const QList<QUrl> &files)
{
    // Must come first. The new files are passed along so that pictures just pasted are not deleted
    // with those of the previous post, and the fields are emptied even when the call fails below.
    cleanUp(files);
    setMyVorlets(m_sources.myVorlets ? m_sources.myVorlets() : QList<MyVorletModel *>());
    if (m_myVorlets.isEmpty())
        return fail(VorletError::VorletNotExistsError, ErrorCode::NotFound,
                    Tr::tr("Create a site first: posts are published on one of your sites."));

    // A single site is the target whatever the sidebar shows. With several, an own site selected
    // in the sidebar wins, no selection brings back the remembered site, and any other selection
    // leaves the current target as it is.
    if (m_myVorlets.size() == 1) {
        setSelectedVorletID(m_myVorlets.first()->id());
    } else {
        const QuickShareSources::Selection selection =
            m_sources.selection ? m_sources.selection() : QuickShareSources::Selection{};
        if (selection.kind == QuickShareSources::Selection::Kind::MyVorlet && selection.site)
            setSelectedVorletID(selection.site->id());
        else if (selection.kind == QuickShareSources::Selection::Kind::None)
            if (const std::optional<QUuid> remembered = rememberedVorletID())
                setSelectedVorletID(*remembered);
    }

    const QList<QUrl> usable = withoutFakePictures(files);
    QString title = usable.isEmpty() ? defaultTitle() : sanitizedFileName(QFileInfo(usable.first().toLocalFile()).fileName());
    for (const QUrl &file : usable) {
        const QFileInfo info(file.toLocalFile());
        // For "scan.tiff", dropping four characters leaves "scan." and the title becomes
        // "scan.png". A title that differs from the file's name, for instance after sanitizing, is
        // not touched.
        if (info.suffix() == u"tiff"_s && title == info.fileName())
            title = info.fileName().chopped(4) + u"png"_s;
    }
    setTitle(title);
    setContent(QString());
    setExternalLink(QString());
    setFileURLs(files); // what is left out is named in the composer
    return {};
}

QString VorletQuickShareViewModel::pastedFilesFolder()
{
    // One folder serves all pastes and is made again only if it is not valid. QTemporaryDir
    // deletes it with its contents when the model is destroyed; an empty result tells the writer
    // below that there is no place to write.
    if (!m_pastedFolder || !m_pastedFolder->isValid())
        m_pastedFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/vorlet-paste-XXXXXX"_s);
    return m_pastedFolder->isValid() ? m_pastedFolder->path() : QString();
}

// PNG, JPEG, GIF and TIFF files are posted as they are; other pasted things only as a picture.
static bool isPostedAsFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QString name = Model::fileContentType(url.toLocalFile()).name();
    return name == u"image/png"_s || name == u"image/jpeg"_s || name == u"image/gif"_s || name == u"image/tiff"_s;
}

static QStringList writePastedImages(const QList<QImage> &images, const QString &folder)
{
    QStringList written;
    for (const QImage &image : images) {
        // A fresh UUID as the name keeps pictures of different pastes from overwriting each other.
        const QString path = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".png"_s);
        QFile file(path);
        // A failure costs only this picture: what was written of it is removed and the loop goes
        // on with the next.
        if (folder.isEmpty() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG")) {
            debugPrint(u"Failed to write image to temporary directory: "_s
                       + (folder.isEmpty() ? u"no private temporary folder"_s : file.errorString()));
            file.remove();
            continue;
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        written.append(path);
    }
    return written;
}

QCoro::Task<std::optional<Result<>>> VorletQuickShareViewModel::processPastedImages(const QMimeData *mimeData)
{
    // Read on this thread (the pasteboard's data lives here); the pictures are written on a worker.
    QList<QUrl> files;
    for (const QUrl &url : mimeData ? mimeData->urls() : QList<QUrl>()) {
        if (isPostedAsFile(url))
            files.append(url);
    }
    QList<QImage> images;
    // Image data is used only when no file qualified, so a paste that offers both a file and its
    // picture is not taken twice.
    if (files.isEmpty() && mimeData && mimeData->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mimeData->imageData());
        if (!image.isNull())
            images.append(image);
    }
    if (!images.isEmpty()) {
        const QString folder = pastedFilesFolder();
        QPointer<VorletQuickShareViewModel> self(this);
        QFuture<QStringList> writing = PoolWork::run(writePastedImages, images, folder);
        const QStringList written = co_await writing;
        // The model may have been destroyed while the worker was writing, so no member is used
        // before this check.
        if (!self)
            co_return std::nullopt;
        for (const QString &path : written) {
            // Recorded before prepareFiles() runs, because its clean-up goes through this list: it
            // keeps the new pictures and deletes those of earlier pastes.
            m_pastedFiles.append(path);
            files.append(QUrl::fromLocalFile(path));
        }
    }
    if (files.isEmpty())
        co_return std::nullopt;
    Result<> prepared = prepareFiles(files);
    if (!prepared)
        debugPrint(u"failed to process paste images: "_s + prepared.error().message);
    co_return prepared;
}

bool VorletQuickShareViewModel::hasSomethingToPost() const
{
    return !m_title.trimmed().isEmpty() || !m_content.trimmed().isEmpty() || !m_fileURLs.isEmpty();
}

QCoro::Task<Result<>> VorletQuickShareViewModel::send()
{
    if (!hasSomethingToPost())
        co_return fail(VorletError::PersistenceError, ErrorCode::Invalid,
                       Tr::tr("The post is empty. Give it a title, some text or a file."));
    QPointer<MyVorletModel> site = getTargetVorlet();
    if (!site)
        co_return fail(VorletError::PersistenceError, ErrorCode::NotFound,
                       Tr::tr("The site to post to no longer exists. Choose another one."));
    // No wait lies between this test and setSending(true), so on the GUI thread two sends cannot
    // both get past it.
    if (m_sending)
        co_return fail(VorletError::PersistenceError, ErrorCode::Cancelled, Tr::tr("The post is being sent already."));
    setSending(true);
    QPointer<VorletQuickShareViewModel> self(this);
    QCoro::Task<Result<>> posting = sendTo(site);
    Result<> posted = co_await std::move(posting);
    // Reached on success and failure alike, so a failed send can be tried again.
    if (self)
        setSending(false);
    co_return posted;
}

QCoro::Task<Result<>> VorletQuickShareViewModel::sendTo(QPointer<MyVorletModel> site)
{
    // A draft left by a failed send goes before a new one is made.
    if (m_draft)
        (void)m_draft->remove();
    // Releases the old object whether or not its removal succeeded, since that result is
    // discarded.
    setDraft(nullptr);
    Result<DraftModel *> made = DraftModel::createForMyVorlet(*site);
    if (!made)
        co_return fail(made.error());
    setDraft(*made);
    DraftModel *draft = *made;
    // The words are kept first: copying a large file takes a while, and a post cut off by a
    // crash or a kill during the copy is still offered again as a draft with its title and text.
    draft->setTitle(m_title);
    draft->setContent(m_content);
    // From here on a failure leaves the draft held by the model; the next send or a cleanup()
    // after this one removes it.
    if (Result<> saved = draft->save(); !saved)
        co_return fail(saved.error());
    for (const QUrl &url : std::as_const(m_fileURLs)) {
        const QString path = url.toLocalFile();
        if (Result<Attachment *> added = draft->addAttachment(path, attachmentTypeFromFile(path)); !added)
            co_return fail(added.error());
    }
    QString content;
    // Other attachments stay on the draft but add nothing to the text. With one picture and the
    // text "Hi", the content is the picture's markup, three line feeds and "Hi".
    for (const Attachment *attachment : draft->attachments()) {
        if (attachment->type() != AttachmentType::Image)
            continue;
        if (const std::optional<QString> markup = attachment->markup())
            content += *markup + u"\n\n\n"_s;
    }
    // Replaces the plain text saved earlier, so the second save below is needed to store the
    // markup, link and tags.
    draft->setContent(content + m_content);
    if (!m_externalLink.isEmpty())
        draft->setExternalLink(m_externalLink);
    if (!m_tags.isEmpty())
        draft->setTags(m_tags);
    if (Result<> saved = draft->save(); !saved)
        co_return fail(saved.error());

    QPointer<VorletQuickShareViewModel> self(this);
    QCoro::Task<Result<MyArticleModel *>> sending = saveToArticle(draft, m_sendHooks);
    const Result<MyArticleModel *> sent = co_await std::move(sending);
    if (!sent)
        co_return fail(sent.error());
    // The draft is a child of the model and is destroyed with it, so it too may be used only while
    // the model exists.
    if (self) {
        m_draft = nullptr; // removed by the send
        // The sending flag is still set at this point, so cleanup() does not touch the draft and
        // the object has to be released here.
        draft->deleteLater();
        cleanup();
    }
    co_return Result<>();
}

void VorletQuickShareViewModel::cleanup()
{
    cleanUp({});
}

void VorletQuickShareViewModel::cleanUp(const QList<QUrl> &keep)
{
    // During a send the draft is in use by that send, so only the fields and pasted files are
    // cleared. Otherwise it is removed first, while the pointer is still held, and then released.
    if (m_draft && !m_sending)
        (void)m_draft->remove();
    if (!m_sending)
        setDraft(nullptr);
    setTitle(QString());
    setContent(QString());
    setExternalLink(QString());
    setFileURLs({});
    setTags({});
    // Pasted pictures are copied into a draft when sent; otherwise they are no longer needed.
    QStringList kept;
    for (const QString &path : std::as_const(m_pastedFiles)) {
        // Paths are compared as local file URLs, the form in which processPastedImages() passed
        // them on. An empty list, as from cleanup(), deletes every pasted picture.
        if (keep.contains(QUrl::fromLocalFile(path)))
            kept.append(path);
        else
            QFile::remove(path);
    }
    m_pastedFiles = kept;
}

} // namespace Vorlet::Writer
