/*
 * Answers the site and article requests of the local API. handle picks a handler by route and
 * method; the handler parses and checks the form on the calling thread, then runs its work on the
 * GUI thread through onGui or readGui and turns the result into a reply. Models are touched only
 * on the GUI thread, and what comes back is bytes, an id or an error. updateMyVorlets supplies the
 * snapshot of sites that requests are checked against, and close ends the waiting of running
 * requests and refuses later ones.
 */
#include "vorletapi.h"

#include "articlework.h"
#include "guicall.h"
#include "sitework.h"
#include "tr.h"

#include <model/checkednames.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myarticlerecord.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

using Model::MyVorletModel;
using Route = RouteTable::Route;

// 20 times 2^20, which is 20,971,520 bytes; a picture of exactly that size is still taken.
static constexpr qsizetype avatarCap = qsizetype(20) << 20;

// The gate belongs to the thread that constructs it, so this object has to be made on the GUI
// thread for calls queued to the gate to run there.
VorletAPI::VorletAPI(SiteWork &work, ArticleWork &articles, QObject *parent)
    : QObject(parent)
    , m_work(work)
    , m_articles(articles)
    , m_gate(new QObject(this))
{
}

VorletAPI::~VorletAPI()
{
    close();
}

// The flag is set before the lock is asked for, so waiting requests can notice it while this call
// is still blocked. The exclusive lock then waits for callers that hold the shared one, so the
// gate is not deleted under them. A second call deletes a null pointer, which does nothing, so the
// destructor may follow an explicit close.
void VorletAPI::close()
{
    m_closed = true; // requests waiting for work begun on the GUI thread give up now
    std::unique_lock lock(m_gateMutex);
    delete m_gate; // drops the calls still queued for it: their waiters give up at once
    m_gate = nullptr;
}

// Runs a coroutine on the GUI thread and blocks the calling thread for its result. The shared lock
// lets many requests enter together while keeping close from deleting the gate between the test
// and the queuing.
template<typename T>
Result<T> VorletAPI::onGui(std::function<QCoro::Task<Result<T>>()> work)
{
    std::shared_lock lock(m_gateMutex);
    if (!m_gate)
        return fail(ErrorCode::Cancelled, Tr::tr("The application is closing."));
    // The gate lives until the call is queued; closing later drops the queued call with it.
    return callOnGui<T>(m_gate, std::move(work), workTimeout, &lock, &m_closed);
}

// The counterpart of onGui for reads that finish in one go, without a coroutine.
template<typename T>
Result<T> VorletAPI::readGui(std::function<Result<T>()> read)
{
    std::shared_lock lock(m_gateMutex);
    if (!m_gate)
        return fail(ErrorCode::Cancelled, Tr::tr("The application is closing."));
    return readOnGui<T>(m_gate, std::move(read), workTimeout, &lock, &m_closed);
}

// The node's identity and information, asked for by the server.
template Result<QString> VorletAPI::onGui<QString>(std::function<QCoro::Task<Result<QString>>()>);
// The template bodies are visible in this file only, so instances used by other files have to be
// named here or they would not link.
template Result<std::optional<QJsonObject>> VorletAPI::readGui<std::optional<QJsonObject>>(
    std::function<Result<std::optional<QJsonObject>>()>);

// Must run on the GUI thread: m_sites has no lock and is read there by the handlers' queued
// functions. The id and folder pairs are copied into m_publicSites under the mutex because
// publicSites hands them to other threads.
void VorletAPI::updateMyVorlets(const QList<MyVorletModel *> &sites)
{
    QList<PublicRoutes::Site> publicSites;
    m_sites.clear();
    for (MyVorletModel *site : sites) {
        // Held as a QPointer, so a site deleted before the next update reads as null and is
        // skipped.
        m_sites.append(site);
        publicSites.append({site->idString(), site->publicBasePath()});
    }
    {
        std::lock_guard lock(m_mutex);
        m_publicSites = std::move(publicSites);
    }
    // Called after the mutex is released, so the callback may itself call publicSites, which takes
    // the same one.
    if (sitesHandedOver)
        sitesHandedOver();
}

QList<PublicRoutes::Site> VorletAPI::publicSites() const
{
    std::lock_guard lock(m_mutex);
    return m_publicSites;
}

QUuid VorletAPI::uuidParameter(const ApiRequest &request, const QString &key)
{
    // QUuid::fromString also accepts braces around the text; the pattern admits just the bare
    // 36-character form. A missing parameter is an empty text and gives the null id, which handle
    // answers with 404.
    static const QRegularExpression uuidText(u"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"_s);
    const QString text = request.params.value(key);
    if (!uuidText.match(text).hasMatch())
        return {};
    return QUuid::fromString(text);
}

static QString utf8Text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes); // invalid sequences become the replacement character
}

// When a text field comes twice the last one wins. An avatar of another type or over the cap is
// passed over without an error, so the request goes on as if that part had not been sent.
VorletAPI::SiteFormFields VorletAPI::parseVorletForm(const ApiRequest &request)
{
    SiteFormFields fields;
    for (const FormPart &part : request.parts) {
        if (part.name == u"name"_s)
            fields.name = utf8Text(part.data);
        else if (part.name == u"about"_s)
            fields.about = utf8Text(part.data);
        else if (part.name == u"template"_s)
            fields.templateName = utf8Text(part.data);
        else if (part.name == u"avatar"_s
                 && (part.contentType == "image/jpeg" || part.contentType == "image/png" || part.contentType == "image/tiff")
                 && part.data.size() <= avatarCap)
            fields.avatar = part.data;
    }
    return fields;
}

// What a client may send: names and titles of a length a window, a file name or a feed can show,
// dates of years a calendar, a feed and the site's pages can carry.
static constexpr qsizetype maximumNameLength = 256;
static constexpr qsizetype maximumTitleLength = 1024;
static constexpr int earliestYear = 1900;
static constexpr int latestYear = 2199;

// size() counts UTF-16 units, so a character outside the basic plane, such as most emoji, counts
// as two. A name of 256 units passes and one of 257 is refused.
static std::optional<QString> siteFormProblem(const VorletAPI::SiteFormFields &fields)
{
    if (fields.name.size() > maximumNameLength)
        return u"'name' is longer than %1 characters."_s.arg(maximumNameLength);
    return std::nullopt;
}

static std::optional<QString> articleFormProblem(const VorletAPI::ArticleFormFields &fields)
{
    if (fields.title.size() > maximumTitleLength)
        return u"'title' is longer than %1 characters."_s.arg(maximumTitleLength);
    // The year is tested after conversion to UTC: "2199-12-31T23:30:00-01:00" is already in 2200
    // and is refused. A text that is no date gives nothing here and is not reported as a problem.
    if (const std::optional<QDateTime> date = VorletAPI::articleDate(fields.date);
        date && (date->date().year() < earliestYear || date->date().year() > latestYear))
        return u"'date' lies outside the years %1 to %2."_s.arg(earliestYear).arg(latestYear);
    return std::nullopt;
}

static SiteWork::SiteForm siteForm(const VorletAPI::SiteFormFields &fields)
{
    SiteWork::SiteForm form{fields.name, fields.about, fields.templateName, {}};
    if (!fields.avatar.isEmpty())
        form.avatar = QImage::fromData(fields.avatar); // a part that is no image is left out
    return form;
}

static QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// NotFound becomes a plain 404 and its message is dropped; other errors carry their message to the
// client.
static ApiReply replyOf(const Result<QByteArray> &json)
{
    if (!json)
        return json.error().code == ErrorCode::NotFound ? notFoundReply() : apiErrorResponse(json.error().message);
    return jsonReply(*json);
}

// The same mapping as replyOf, for work that yields no value.
static ApiReply outcome(const Result<> &done, const QString &description = {})
{
    if (!done)
        return done.error().code == ErrorCode::NotFound ? notFoundReply() : apiErrorResponse(done.error().message);
    return apiSuccessResponse(description);
}

static Result<QByteArray> notFound()
{
    return fail(ErrorCode::NotFound, QString());
}

// The method is expected to be one the route allows, as the last branch of each case does not test
// it. Ids are parsed here once, so the handlers get ids that are not null.
ApiReply VorletAPI::handle(const RouteTable::Match &match, const ApiRequest &request)
{
    const QString &method = request.method;
    // Null for the Sites route, whose pattern has no ":a"; that case does not use it.
    const QUuid site = uuidParameter(request, u":a"_s);
    switch (match.route) {
    case Route::Sites:
        return method == u"GET"_s ? getMyVorlets() : createMyVorlet(request);
    case Route::Site:
        if (site.isNull())
            return notFoundReply();
        if (method == u"GET"_s)
            return getMyVorlet(site);
        return method == u"POST"_s ? modifyMyVorlet(site, request) : deleteMyVorlet(site);
    case Route::SitePublish:
        return site.isNull() ? notFoundReply() : publishMyVorlet(site);
    case Route::Articles:
        if (site.isNull())
            return notFoundReply();
        return method == u"GET"_s ? getMyVorletArticles(site) : createMyVorletArticle(site, request);
    case Route::Article: {
        const QUuid article = uuidParameter(request, u":b"_s);
        if (site.isNull() || article.isNull())
            return notFoundReply();
        if (method == u"GET"_s)
            return getMyVorletArticle(site, article);
        return method == u"POST"_s ? modifyMyVorletArticle(site, article, request) : deleteMyVorletArticle(site, article);
    }
    // These have no site work and end in the 404 below. Naming them instead of writing a default
    // lets the compiler warn when a new route is left out of the switch.
    case Route::Id:
    case Route::Info:
    case Route::Ping:
        break;
    }
    return notFoundReply();
}

ApiReply VorletAPI::getMyVorlets()
{
    // The JSON is made into bytes inside the GUI call, so no model is read on the requesting
    // thread. With no sites the reply is an empty array.
    return replyOf(readGui<QByteArray>(
        [this]() -> Result<QByteArray> {
            QJsonArray list;
            for (const QPointer<MyVorletModel> &site : std::as_const(m_sites)) {
                if (site)
                    list.append(Model::toJson(site->record()));
            }
            return QJsonDocument(list).toJson(QJsonDocument::Compact);
        }));
}

// Searches the snapshot, not the store, so a site is found only after updateMyVorlets has handed
// it over.
ApiReply VorletAPI::getMyVorlet(const QUuid &id)
{
    return replyOf(readGui<QByteArray>(
        [this, id]() -> Result<QByteArray> {
            for (const QPointer<MyVorletModel> &site : std::as_const(m_sites)) {
                if (site && site->id() == id)
                    return compact(Model::toJson(site->record()));
            }
            return notFound();
        }));
}

ApiReply VorletAPI::getMyVorletArticles(const QUuid &id)
{
    return replyOf(readGui<QByteArray>(
        [this, id]() -> Result<QByteArray> {
            for (const QPointer<MyVorletModel> &site : std::as_const(m_sites)) {
                if (!site || site->id() != id)
                    continue;
                // Articles that are not loaded are an error, which keeps them apart from a loaded
                // but empty list, answered with an empty array.
                if (!site->articles())
                    return fail(ErrorCode::Invalid, Tr::tr("The site's articles are not loaded."));
                QJsonArray list;
                for (const Model::MyArticleModel *article : *site->articles())
                    list.append(Model::toJson(article->record()));
                return QJsonDocument(list).toJson(QJsonDocument::Compact);
            }
            return notFound();
        }));
}

ApiReply VorletAPI::getMyVorletArticle(const QUuid &id, const QUuid &articleId)
{
    return replyOf(readGui<QByteArray>(
        [this, id, articleId]() -> Result<QByteArray> {
            for (const QPointer<MyVorletModel> &site : std::as_const(m_sites)) {
                // Unlike the list above, a site whose articles are not loaded is passed over here,
                // so the reply is 404.
                if (!site || site->id() != id || !site->articles())
                    continue;
                for (const Model::MyArticleModel *article : *site->articles()) {
                    if (article->id() == articleId)
                        return compact(Model::toJson(article->record()));
                }
            }
            return notFound();
        }));
}

ApiReply VorletAPI::createMyVorlet(const ApiRequest &request)
{
    const SiteFormFields fields = parseVorletForm(request);
    // Just the empty text and a single space count as empty; the name is not trimmed.
    if (fields.name.isEmpty() || fields.name == u" "_s)
        return apiErrorResponse(u"'name' is empty."_s);
    if (const std::optional<QString> problem = siteFormProblem(fields))
        return apiErrorResponse(*problem);
    const SiteWork::SiteForm form = siteForm(fields);
    // The form is captured by value because the wait can end before the work does, and a reference
    // into this stack frame would then dangle. createSite takes its own copy in turn, so its
    // coroutine does not depend on the lambda.
    const Result<QUuid> created = onGui<QUuid>([this, form]() { return m_work.createSite(form); });
    if (!created)
        return apiErrorResponse(created.error().message);
    return apiSuccessResponse(Model::JSONCoder::encodeUuid(*created));
}

// Whether the snapshot holds the site (GUI thread).
static bool inSnapshot(const QList<QPointer<MyVorletModel>> &sites, const QUuid &id)
{
    return std::any_of(sites.begin(), sites.end(), [&](const QPointer<MyVorletModel> &site) { return site && site->id() == id; });
}

// An empty name is no error here, unlike at creation: modifySite keeps the old value for each
// empty field.
ApiReply VorletAPI::modifyMyVorlet(const QUuid &id, const ApiRequest &request)
{
    const SiteFormFields fields = parseVorletForm(request);
    if (const std::optional<QString> problem = siteFormProblem(fields))
        return apiErrorResponse(*problem);
    const SiteWork::SiteForm form = siteForm(fields);
    return outcome(onGui<void>(
        [this, id, form]() -> QCoro::Task<Result<>> {
            // The snapshot can be older than the store, so modifySite looks the site up again when
            // its turn comes. The small coroutine wraps the error in a task, which the return type
            // asks for; it captures nothing, so it does not matter that its lambda is destroyed at
            // once.
            if (!inSnapshot(m_sites, id))
                return []() -> QCoro::Task<Result<>> { co_return fail(ErrorCode::NotFound, QString()); }();
            return m_work.modifySite(id, form);
        }));
}

ApiReply VorletAPI::deleteMyVorlet(const QUuid &id)
{
    return outcome(onGui<void>(
        [this, id]() -> QCoro::Task<Result<>> {
            // Tested before the site's queue is entered, so an id outside the snapshot gets its
            // 404 without waiting for a turn.
            if (!inSnapshot(m_sites, id))
                return []() -> QCoro::Task<Result<>> { co_return fail(ErrorCode::NotFound, QString()); }();
            return m_work.deleteSite(id);
        }));
}

// Success tells the client that the publish was started; its result is not part of the reply.
ApiReply VorletAPI::publishMyVorlet(const QUuid &id)
{
    return outcome(onGui<void>(
        [this, id]() -> QCoro::Task<Result<>> {
            if (!inSnapshot(m_sites, id))
                return []() -> QCoro::Task<Result<>> { co_return fail(ErrorCode::NotFound, QString()); }();
            return m_work.publishSite(id);
        }));
}

// Compared as exact bytes, so a type in other letter case or with parameters after it is not in
// the set.
static const QSet<QByteArray> &attachmentTypes()
{
    static const QSet<QByteArray> types{
        "image/jpeg", "image/png", "image/tiff", "image/gif",
        "audio/aac", "audio/mpeg", "audio/ogg", "audio/wav", "audio/webm",
        "video/mp4", "video/mpeg", "video/ogg", "video/webm", "video/x-msvideo", "application/octet-stream"};
    return types;
}

// Text fields keep the last part sent, while attachments add up in the order they came. An
// attachment without a file name, without data or of a type outside the set is left out without an
// error.
VorletAPI::ArticleFormFields VorletAPI::parseArticleForm(const ApiRequest &request)
{
    ArticleFormFields fields;
    for (const FormPart &part : request.parts) {
        if (part.name == u"title"_s) {
            fields.title = utf8Text(part.data);
        } else if (part.name == u"date"_s) {
            fields.date = utf8Text(part.data);
        } else if (part.name == u"content"_s) {
            fields.content = utf8Text(part.data);
        } else if (part.name == u"attachment"_s && !part.fileName.isEmpty() && !part.data.isEmpty()
                   && attachmentTypes().contains(part.contentType)) {
            // Only a bare file name is taken; "../../x" keeps "x", a name that is nothing
            // usable drops the part.
            const Result<QString> name = Model::checkedAttachmentName(part.fileName);
            if (name)
                fields.attachments.append({part.data, *name, QString::fromLatin1(part.contentType)});
        }
    }
    return fields;
}

std::optional<QDateTime> VorletAPI::articleDate(const QString &text)
{
    // The pattern insists on a time zone, because Qt::ISODate would also read a text without one,
    // as local time. "2024-05-01T10:00:00+02:00" becomes 08:00 UTC.
    static const QRegularExpression internetDate(u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"_s);
    if (!internetDate.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // The pattern checks digits only: 30 February passes it and is caught here. The result is then
    // the same as for no date at all.
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

static ArticleWork::ArticleForm articleForm(const VorletAPI::ArticleFormFields &fields)
{
    ArticleWork::ArticleForm form{fields.title, VorletAPI::articleDate(fields.date), fields.content, {}};
    for (const auto &upload : fields.attachments)
        form.attachments.append({upload.data, upload.fileName, upload.contentType});
    return form;
}

ApiReply VorletAPI::createMyVorletArticle(const QUuid &id, const ApiRequest &request)
{
    const ArticleFormFields fields = parseArticleForm(request);
    if (const std::optional<QString> problem = articleFormProblem(fields))
        return apiErrorResponse(*problem);
    const ArticleWork::ArticleForm form = articleForm(fields);
    // Whether the title is empty is worked out beforehand but reported only after the site check,
    // so an unknown site gives 404 even when the title is missing too. The length and date checks
    // above come before both.
    const Result<QUuid> created = onGui<QUuid>(
        [this, id, form, empty = fields.title.isEmpty() || fields.title == u" "_s]() -> QCoro::Task<Result<QUuid>> {
            if (!inSnapshot(m_sites, id))
                return []() -> QCoro::Task<Result<QUuid>> { co_return fail(ErrorCode::NotFound, QString()); }();
            if (empty)
                return []() -> QCoro::Task<Result<QUuid>> { co_return fail(ErrorCode::Invalid, u"'title' is empty."_s); }();
            return m_articles.createArticle(id, form);
        });
    if (!created)
        return created.error().code == ErrorCode::NotFound ? notFoundReply() : apiErrorResponse(created.error().message);
    return apiSuccessResponse(Model::JSONCoder::encodeUuid(*created));
}

// An empty title is not refused here as it is at creation; the form goes to modifyArticle as it
// is.
ApiReply VorletAPI::modifyMyVorletArticle(const QUuid &id, const QUuid &articleId, const ApiRequest &request)
{
    const ArticleFormFields fields = parseArticleForm(request);
    if (const std::optional<QString> problem = articleFormProblem(fields))
        return apiErrorResponse(*problem);
    const ArticleWork::ArticleForm form = articleForm(fields);
    return outcome(onGui<void>(
        [this, id, articleId, form]() -> QCoro::Task<Result<>> {
            if (!inSnapshot(m_sites, id))
                return []() -> QCoro::Task<Result<>> { co_return fail(ErrorCode::NotFound, QString()); }();
            return m_articles.modifyArticle(id, articleId, form);
        }));
}

ApiReply VorletAPI::deleteMyVorletArticle(const QUuid &id, const QUuid &articleId)
{
    // Only the site is checked against the snapshot; whether the article exists is left to
    // deleteArticle, and a NotFound from it becomes a 404 as well.
    return outcome(onGui<void>(
        [this, id, articleId]() -> QCoro::Task<Result<>> {
            if (!inSnapshot(m_sites, id))
                return []() -> QCoro::Task<Result<>> { co_return fail(ErrorCode::NotFound, QString()); }();
            return m_articles.deleteArticle(id, articleId);
        }));
}

} // namespace Vorlet::Api
