#include "templatefilterextension.h"

#include "accentcolor.h"
#include "dateformat.h"
#include "md2html.h"
#include "publicnames.h"
#include "textfilters.h"

#include <model/helpers.h>
#include <templating/filterbudget.h>
#include <templating/value.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

using Templating::FilterRegistry;
using Templating::FilterResult;
using Templating::Value;

namespace {

using Arguments = QList<Value>;

// A filter over dates: other values pass unchanged.
template<typename Format>
Templating::Filter dateFilter(Format format)
{
    return [format](const Value &value, const Arguments &) -> FilterResult {
        if (value.kind() != Value::Kind::Date)
            return value;
        return Value(format(value.toDate()));
    };
}

FilterResult markdownToHtml(const Value &value, const Arguments &)
{
    if (!value.isString())
        return value;
    if (std::optional<QString> html = md2html(value.toString()))
        return Value(std::move(*html));
    return value;
}

FilterResult absoluteImageURL(const Value &value, const Arguments &arguments)
{
    if (!value.isString())
        return value;
    std::optional<QString> prefix;
    std::optional<QUuid> articleId;
    if (arguments.size() >= 2 && arguments[0].isString() && arguments[1].kind() == Value::Kind::Uuid) {
        prefix = arguments[0].toString();
        articleId = arguments[1].toUuid();
    }
    return Value(TextFilters::absoluteImageURL(value.toString(), prefix, articleId));
}

FilterResult hhmmss(const Value &value, const Arguments &)
{
    switch (value.kind()) {
    case Value::Kind::Int:
        return Value(TextFilters::hhmmss(value.toInt()));
    case Value::Kind::Double: {
        // Durations measured from media files come as fractional seconds: whole seconds count.
        const double seconds = value.toDouble();
        if (std::isfinite(seconds) && std::abs(seconds) < 9.2e18)
            return Value(TextFilters::hhmmss(qint64(seconds)));
        break;
    }
    default:
        break;
    }
    return Value(u"00:00:00"_s);
}

// The user's accent colour as text on the dark scheme's surfaces (or on the page colour given
// as argument), and on the light scheme's: lightened or darkened as far as it takes to read.
// The empty text for anything that is no colour, so a template can leave its own accent in place.
FilterResult darkSchemeAccent(const Value &value, const Arguments &arguments)
{
    if (!value.isString() || (!arguments.isEmpty() && !arguments[0].isString()))
        return Value(QString());
    const std::optional<QString> variant = arguments.isEmpty()
                                               ? AccentColor::darkSchemeVariant(value.toString())
                                               : AccentColor::darkSchemeVariant(value.toString(), arguments[0].toString());
    return Value(variant.value_or(QString()));
}

FilterResult lightSchemeAccent(const Value &value, const Arguments &)
{
    if (!value.isString())
        return Value(QString());
    return Value(AccentColor::lightSchemeVariant(value.toString()).value_or(QString()));
}

FilterResult tooLong()
{
    return tl::unexpected(u"would make a text longer than the render may make."_s);
}

FilterResult escapeJs(const Value &value, const Arguments &)
{
    if (!value.isString())
        return Value(QString());
    if (!Templating::FilterBudget::allowsLength(TextFilters::escapedJsLength(value.toString())))
        return tooLong();
    return Value(TextFilters::escapeJs(value.toString()));
}

FilterResult escapeHtml(const Value &value, const Arguments &)
{
    if (!value.isString())
        return value;
    if (!Templating::FilterBudget::allowsLength(TextFilters::escapedHtmlLength(value.toString())))
        return tooLong();
    return Value(TextFilters::escapeHtml(value.toString()));
}

// A text as one path segment of an address: what a page writes where a name goes into a link.
FilterResult urlPathSegment(const Value &value, const Arguments &)
{
    if (!value.isString())
        return Value(QString());
    if (!Templating::FilterBudget::allowsLength(value.toString().size() * 9))
        return tooLong();
    return Value(Model::urlPathSegment(value.toString()));
}

// A tag key as the address of its page ("C#" -> "C%23.html"); the empty text for a tag that
// has no page of its own, which a page then shows without a link.
FilterResult tagPage(const Value &value, const Arguments &)
{
    if (!value.isString())
        return Value(QString());
    if (!Templating::FilterBudget::allowsLength(value.toString().size() * 9 + 5))
        return tooLong();
    return Value(PublicNames::tagPageAddress(value.toString()).value_or(QString()));
}

FilterRegistry makeExtension()
{
    FilterRegistry registry = FilterRegistry::withBuiltIns();
    registry.add(u"md2html"_s, markdownToHtml);
    registry.add(u"absoluteImageURL"_s, absoluteImageURL);
    registry.add(u"formatDate"_s, dateFilter([](const QDateTime &d) { return DateFormat::mediumDateTime(d); }));
    registry.add(u"formatDateC"_s, dateFilter([](const QDateTime &d) {
        return DateFormat::pattern(d, u"yyyy-MM-dd'T'HH:mm:ssZZZZZ"_s);
    }));
    registry.add(u"ymd"_s, dateFilter([](const QDateTime &d) { return DateFormat::mediumDate(d); }));
    registry.add(u"mdyydot"_s, dateFilter([](const QDateTime &d) { return DateFormat::pattern(d, u"M.d.yy"_s); }));
    registry.add(u"hhmmss"_s, hhmmss);
    registry.add(u"rfc822"_s, dateFilter([](const QDateTime &d) {
        return DateFormat::pattern(d, u"EEE, dd MMM yyyy HH:mm:ss Z"_s, u"en_US_POSIX"_s);
    }));
    registry.add(u"escapejs"_s, escapeJs);
    registry.add(u"escape"_s, escapeHtml);
    registry.add(u"darkSchemeAccent"_s, darkSchemeAccent);
    registry.add(u"lightSchemeAccent"_s, lightSchemeAccent);
    registry.add(u"urlPathSegment"_s, urlPathSegment);
    registry.add(u"tagPage"_s, tagPage);
    return registry;
}

} // namespace

std::shared_ptr<const FilterRegistry> templateFilterExtension()
{
    // A function-local static is built once, other threads waiting for it.
    static const std::shared_ptr<const FilterRegistry> extension =
        std::make_shared<const FilterRegistry>(makeExtension());
    return extension;
}

} // namespace Vorlet::Render
