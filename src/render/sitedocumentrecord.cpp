/*
 * Wraps a site's public fields as a record that page templates can read, and finds that record
 * again behind a template value. Article pages get a variant whose missing optional settings are
 * filled in, so their templates can read them without checking first.
 */
#include "sitedocumentrecord.h"

#include <model/myvorletrecord.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

QString SiteDocumentRecord::name() const
{
    return fields().value(u"name"_s).toString();
}

QString SiteDocumentRecord::about() const
{
    return fields().value(u"about"_s).toString();
}

Templating::Value SiteDocumentRecord::make(Templating::ValueMap fields)
{
    return Templating::Value(std::shared_ptr<const Templating::Record>(
        std::make_shared<const SiteDocumentRecord>(std::move(fields))));
}

Templating::Value SiteDocumentRecord::forArticlePage(Templating::ValueMap fields)
{
    using Templating::Value;
    // Null values are replaced too, while a setting the site did make, such as podcastLanguage
    // "de", stays.
    const auto fill = [&fields](const QString &key, const Value &fallback) {
        if (fields.value(key).isNull())
            fields.insert(key, fallback);
    };
    // Unlike fill(), this replaces whatever articles the caller passed.
    fields.insert(u"articles"_s, Value::List{});
    fill(u"plausibleEnabled"_s, false);
    fill(u"plausibleAPIServer"_s, Model::defaultPlausibleAPIServer());
    fill(u"juiceboxEnabled"_s, false);
    fill(u"podcastCategories"_s, Templating::ValueMap());
    fill(u"podcastLanguage"_s, u"en"_s);
    fill(u"podcastExplicit"_s, false);
    fill(u"tags"_s, Templating::ValueMap());
    return make(std::move(fields));
}

// The pointer is borrowed and valid only as long as the record behind the value lives.
const SiteDocumentRecord *SiteDocumentRecord::from(const Templating::Value &value)
{
    return dynamic_cast<const SiteDocumentRecord *>(value.toRecord());
}

} // namespace Vorlet::Render
