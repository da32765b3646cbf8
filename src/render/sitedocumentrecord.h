#pragma once

#include <templating/record.h>
#include <templating/valuemap.h>

#include <memory>

namespace Vorlet::Render {

// A site's public document as page templates read it ("vorlet"): its fields by their names
// ("name", "about", "ipns", "articles", "podcastLanguage", ...), taken when the page's data
// was gathered, so renders on other threads never read a live site.
class SiteDocumentRecord final : public Templating::Record
{
public:
    explicit SiteDocumentRecord(Templating::ValueMap fields) : m_fields(std::move(fields)) {}

    static Templating::Value make(Templating::ValueMap fields);
    // The document as article pages get it: no articles, and the optional settings filled in
    // (analytics and Juicebox off, the analytics service's default host, no podcast categories,
    // podcast language "en", not explicit, no tags).
    static Templating::Value forArticlePage(Templating::ValueMap fields);

    // The record behind a value, or nullptr when the value is something else.
    static const SiteDocumentRecord *from(const Templating::Value &value);

    QString name() const;
    QString about() const;

    Templating::Value field(const QString &name) const override { return m_fields.value(name); }
    QStringList fieldNames() const override;

private:
    Templating::ValueMap m_fields;
};

} // namespace Vorlet::Render
