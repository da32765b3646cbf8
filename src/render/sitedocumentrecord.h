#pragma once

#include "fieldsrecord.h"

#include <memory>

namespace Vorlet::Render {

// A site's public document as page templates read it ("vorlet"): its fields by their names
// ("name", "about", "ipns", "articles", "podcastLanguage", ...).
class SiteDocumentRecord final : public FieldsRecord
{
public:
    using FieldsRecord::FieldsRecord;

    static Templating::Value make(Templating::ValueMap fields);
    // The document as article pages get it: no articles, and the optional settings filled in
    // (analytics and Juicebox off, the analytics service's default host, no podcast categories,
    // podcast language "en", not explicit, no tags).
    static Templating::Value forArticlePage(Templating::ValueMap fields);

    // The record behind a value, or nullptr when the value is something else.
    static const SiteDocumentRecord *from(const Templating::Value &value);

    QString name() const;
    QString about() const;
};

} // namespace Vorlet::Render
