/*
 * Holds editable copies of an article's settings and turns them into stored changes on OK. save()
 * checks the slug first, then writes the copies into the article in memory, queues saveAfterOk and
 * asks the sheet to close. That coroutine saves, builds, renders and publishes without relying on
 * the sheet, and checks its pointers again after waiting. The tag methods touch only the copy of
 * the tags and signal when it changes.
 */
#include "myarticlesettingsviewmodel.h"

#include <model/helpers.h>
#include <model/jsoncoder.h>
#include <model/myvorletmodel.h>
#include <model/tagaddition.h>
#include <publish/debugline.h>
#include <publish/unfinishedwork.h>

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

// Missing fields get defaults here, and save() writes them back as real values: an article without
// a weight shows "1" and gets weight 1 on OK unless the text is changed.
MyArticleSettingsViewModel::MyArticleSettingsViewModel(Model::MyArticleModel &article, SiteSheetServices services,
                                                       QObject *parent)
    : QObject(parent)
    , title(article.title())
    , articleType(article.fields().articleType.value_or(Model::ArticleType::Blog))
    , slug(article.fields().slug.value_or(QString()))
    , externalLink(article.fields().externalLink.value_or(QString()))
    , tags(article.fields().tags.value_or(Model::StringMap()))
    , isIncludedInNavigation(article.fields().isIncludedInNavigation.value_or(false))
    , navigationWeight(QString::number(article.fields().navigationWeight.value_or(1)))
    , m_article(&article)
    , m_services(std::move(services))
{
}

QStringList MyArticleSettingsViewModel::sortedTagTexts() const
{
    QStringList texts = tags.values();
    for (QString &text : texts)
        text = text.normalized(QString::NormalizationForm_C);
    // Comparing the strings directly would go by UTF-16 units and put U+1F600 (first unit D83D)
    // before U+FF5E; by code point it comes after.
    std::sort(texts.begin(), texts.end(), [](const QString &a, const QString &b) {
        return a.toUcs4() < b.toUcs4(); // by code point, capitals first
    });
    return texts;
}

bool MyArticleSettingsViewModel::addNewTag(QString *refusal)
{
    const Model::MyVorletModel *site = m_article ? m_article->vorlet() : nullptr;
    const Result<bool> added = Model::addTag(tags, newTag, site ? site->allTags() : Model::StringMap());
    if (!added) {
        if (refusal)
            *refusal = added.error().message;
        return false;
    }
    if (!*added)
        return false;
    newTag.clear();
    Q_EMIT tagsChanged();
    return true;
}

void MyArticleSettingsViewModel::removeTag(const QString &text)
{
    // The map is keyed by slug, so the shown text is turned back into its key; a text with no
    // matching key sends no signal.
    if (tags.remove(Model::slugified(text)) > 0)
        Q_EMIT tagsChanged();
}

bool MyArticleSettingsViewModel::hasSlugForm(const QString &slug)
{
    // \A and \z tie the match to the whole text, where $ would let a trailing newline pass.
    // "my-post-2" matches; "My Post" and the empty string do not.
    static const QRegularExpression form(u"\\A[a-z0-9-]+\\z"_s);
    return form.match(slug).hasMatch();
}

static QString quoted(const QString &text)
{
    QString out = u"\""_s;
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

std::optional<QString> MyArticleSettingsViewModel::slugProblem() const
{
    if (slug.isEmpty())
        return std::nullopt;
    if (!hasSlugForm(slug)) {
        Publish::printDebugLine(u"Provided slug is not valid: "_s + quoted(slug));
        return slugRequirement;
    }
    const Model::MyVorletModel *site = m_article ? m_article->vorlet() : nullptr;
    if (!site || !site->articles())
        return std::nullopt;
    for (const Model::MyArticleModel *other : *site->articles()) {
        // The article is skipped by id, otherwise keeping its own slug would count as a duplicate.
        if (other->id() == m_article->id() || other->slug() != slug)
            continue;
        Publish::printDebugLine(u"Provided slug is not unique: "_s + quoted(slug));
        // arg with both values replaces in one pass, so a title that contains %2 is shown as it
        // is.
        return u"The slug is already used by %1 (ID: %2). Please choose a different slug."_s.arg(
            other->title(), Model::JSONCoder::encodeUuid(other->id()));
    }
    return std::nullopt;
}

// After OK: the record, the old slug folder, the article's files, the site's tags and record,
// then the whole site rendered and published. A failed step ends it and says why in the alert;
// the publish (silent on this path) keeps its failure on the site's row. Quitting meanwhile asks
// first.
static QCoro::Task<> saveAfterOk(QPointer<Model::MyArticleModel> article, SiteSheetServices services,
                                 std::optional<QString> oldSlug, bool slugChanged)
{
    const Publish::UnfinishedWork::Token work = Publish::UnfinishedWork::start(u"saving the settings of a post"_s);
    // True means stop. services is a by-value parameter kept in the coroutine frame, so the
    // captured reference holds across each co_await.
    const auto failed = [&services](const Result<> &done) {
        if (done)
            return false;
        Publish::printDebugLine(u"failed to save post settings: "_s + done.error().message + u' ' + done.error().detail);
        services.showFailure(articleSaveFailureTitle, done.error().message);
        return true;
    };
    if (!article || failed(services.saveArticle(*article)))
        co_return;
    // Only a slug of the allowed form names a folder to remove: a record edited by hand could
    // hold any text.
    Model::MyVorletModel *site = article->vorlet();
    if (slugChanged && oldSlug && MyArticleSettingsViewModel::hasSlugForm(*oldSlug) && site)
        services.removeSlugFolder(*site, *oldSlug);
    if (failed(co_await services.buildArticle(article)))
        co_return;
    // Either may have been destroyed while the build was awaited, so the article is tested and the
    // site fetched again before use.
    if (!article || !(site = article->vorlet()))
        co_return;
    site->update([site](Model::MyVorletRecord &record) { record.tags = site->allTags(); });
    if (failed(services.copyTemplateAssets(*site)))
        co_return;
    site->update([](Model::MyVorletRecord &record) { record.updated = QDateTime::currentDateTimeUtc(); });
    if (failed(services.saveSite(*site)))
        co_return;
    const QPointer<Model::MyVorletModel> guarded(site);
    if (failed(co_await services.renderSite(site)))
        co_return;
    if (!guarded)
        co_return;
    QCoro::Task<Result<>> publishing = services.publishSite(guarded);
    if (const Result<> published = co_await std::move(publishing); !published)
        Publish::printDebugLine(u"failed to publish after the post settings: "_s + published.error().message);
}

bool MyArticleSettingsViewModel::save(QString *problem)
{
    if (!m_article)
        return true;
    if (const std::optional<QString> refused = slugProblem()) {
        if (problem)
            *problem = *refused;
        return false;
    }
    m_article->updateArticle([this](Model::ArticleFields &fields) { fields.title = title; });
    const std::optional<QString> oldSlug = m_article->fields().slug;
    bool slugChanged = false;
    m_article->update([&](Model::MyArticleFields &fields) {
        if (!slug.isEmpty() && fields.slug != slug) {
            fields.slug = slug;
            slugChanged = true;
        } else if (slug.isEmpty() && fields.slug != QString()) {
            // An absent slug also differs from an empty QString, so slugChanged can be set with no
            // old slug; saveAfterOk then skips the removal because oldSlug holds nothing.
            fields.slug = std::nullopt;
            slugChanged = true;
        }
        fields.externalLink = externalLink.isEmpty() ? std::nullopt : std::optional<QString>(externalLink);
        // Relies on fields.slug being settled above: "hello" gives "/hello/", no slug gives the id
        // between slashes. The emptiness test covers a stored empty slug, which an empty field
        // leaves in place.
        fields.link = fields.slug && !fields.slug->isEmpty()
                          ? u'/' + *fields.slug + u'/'
                          : u'/' + Model::JSONCoder::encodeUuid(m_article->id()) + u'/';
        fields.articleType = articleType;
        fields.isIncludedInNavigation = isIncludedInNavigation;
        static const QRegularExpression integer(u"\\A[+-]?[0-9]+\\z"_s);
        bool fits = false;
        // toLongLong accepts surrounding spaces, which the pattern rejects, while fits catches
        // overflow: "+7" stores 7, but " 7", "1.5" and "9223372036854775808" store no weight.
        const qint64 weight = navigationWeight.toLongLong(&fits);
        fields.navigationWeight = integer.match(navigationWeight).hasMatch() && fits ? std::optional<qint64>(weight)
                                                                                      : std::nullopt;
        fields.tags = tags;
    });
    // The save starts once OK has returned and the sheet is on its way out.
    QTimer::singleShot(0, m_article, [article = m_article, services = m_services, oldSlug, slugChanged] {
        // The lambda holds its own copies because the view model may be gone by now. With the
        // article as context, the call is dropped if the article is destroyed first. A QCoro task
        // runs on even though its result is not kept.
        saveAfterOk(article, services, oldSlug, slugChanged);
    });
    Q_EMIT dismissRequested();
    return true;
}

} // namespace Vorlet::Views
