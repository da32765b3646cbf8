// Site pictures in web pages: the Open Graph image and the declared icons.
#include "feedutils.h"

#include "remotefetch.h"
#include "remoteurl.h"

#include <platform/debugprint.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet::Following::FeedUtils {

// The body of a 2xx reply to an address found in a page, under the fetch policy.
static QCoro::Task<std::optional<QByteArray>> fetchImage(QUrl url)
{
    // A refused address, a failed fetch and a status outside 2xx all end as nothing, so callers
    // see a missing picture rather than an error.
    if (!RemoteUrl::isFetchable(url))
        co_return std::nullopt;
    const Result<RemoteReply> reply = co_await fetchRemote(url, maxImageBytes);
    if (!reply || !reply->isSuccess())
        co_return std::nullopt;
    co_return reply->body;
}

QCoro::Task<Result<std::optional<QByteArray>>> findAvatarFromOGImage(HtmlPage page, QUrl base)
{
    if (!page)
        co_return std::nullopt;
    const Result<QList<HtmlElement>> images = page->select(u"meta[property='og:image']"_s);
    if (!images)
        co_return fail(images.error());
    // The first image whose content holds a "/" settles the result: "logo" is passed over, but if
    // "/logo" cannot be resolved or fetched, later images are not tried.
    for (const HtmlElement &image : *images) {
        const QString content = image.attribute(u"content"_s);
        if (!content.contains(u'/'))
            continue;
        const std::optional<QUrl> url = RemoteUrl::resolved(base, content);
        if (!url)
            co_return std::nullopt;
        std::optional<QByteArray> bytes = co_await fetchImage(*url);
        co_return bytes;
    }
    co_return std::nullopt;
}

qint64 iconWidth(const QString &sizes)
{
    // "32x32" gives 32 and "16x16 48x48" gives 16, since only what precedes the first lower-case
    // "x" counts; "any" is no number and gives 0.
    const QString first = sizes.section(u'x', 0, 0).trimmed();
    qsizetype i = 0;
    if (i < first.size() && (first.at(i) == u'+' || first.at(i) == u'-'))
        ++i;
    if (i == first.size())
        return 0;
    for (qsizetype j = i; j < first.size(); ++j) {
        if (first.at(j) < u'0' || first.at(j) > u'9')
            return 0;
    }
    bool ok = false;
    const qint64 width = first.toLongLong(&ok);
    // A number too large for 64 bits fails the conversion and ranks as 0, like a missing size.
    return ok ? width : 0;
}

bool iconIsLarger(const HtmlElement &a, const HtmlElement &b)
{
    // Strictly greater, as the sort requires: equal widths are neither before nor after each
    // other.
    return iconWidth(a.attribute(u"sizes"_s)) > iconWidth(b.attribute(u"sizes"_s));
}

QCoro::Task<Result<std::optional<QByteArray>>> findAvatarFromLinkIcons(HtmlPage page, QUrl base)
{
    if (!page)
        co_return std::nullopt;
    // Links with a "sizes" attribute come first, whatever their "rel"; rel='icon' is asked for
    // only when there are none.
    Result<QList<HtmlElement>> sized = page->select(u"link[sizes]"_s);
    if (!sized)
        co_return fail(sized.error());
    QString href;
    if (!sized->isEmpty()) {
        // A stable sort keeps document order among equal widths, so the earlier link wins a tie.
        std::stable_sort(sized->begin(), sized->end(), iconIsLarger);
        href = sized->first().attribute(u"href"_s);
    } else {
        const Result<QList<HtmlElement>> icons = page->select(u"link[rel='icon']"_s);
        if (!icons)
            co_return fail(icons.error());
        if (icons->isEmpty())
            co_return std::nullopt;
        href = icons->first().attribute(u"href"_s);
    }
    // An empty or missing href is no URL for resolved(), so it ends here without a fetch.
    const std::optional<QUrl> url = RemoteUrl::resolved(base, href);
    if (!url)
        co_return std::nullopt;
    debugPrint(u"FeedAvatar: found avatar URL at "_s + href);
    std::optional<QByteArray> bytes = co_await fetchImage(*url);
    co_return bytes;
}

} // namespace Vorlet::Following::FeedUtils
