// Downloaded site templates: their template.json, and template text rendered with the filters
// of site pages against a context of the kinds pages have. The text is also what `include` and
// `extends` find under any name, so that nesting and recursion are reached. The bounds are
// tighter than a site's renders have, so that a run looks at more templates in its time.
#include "fuzzing.h"

#include <render/template.h>
#include <render/templatefilterextension.h>
#include <templating/environment.h>
#include <templating/loader.h>

#include <QDateTime>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Templating;

namespace {

// Every name is the template under test.
class SelfLoader final : public Loader
{
public:
    explicit SelfLoader(const QString &source) : m_source(source) {}
    TemplateResult<QString> source(const QString &) const override { return m_source; }

private:
    const QString &m_source;
};

ValueMap context()
{
    ValueMap post{{u"title"_s, u"Low tide"_s},
                  {u"content"_s, u"<p>Mud and gulls.</p>"_s},
                  {u"created"_s, QDateTime(QDate(2026, 3, 1), QTime(8, 30), QTimeZone::utc())},
                  {u"tags"_s, QStringList{u"sea"_s, u"birds"_s}},
                  {u"starred"_s, true},
                  {u"views"_s, 42}};
    return ValueMap{{u"page_title"_s, u"Home"_s},
                    {u"site"_s, ValueMap{{u"name"_s, u"Harbour"_s}, {u"ipns"_s, u"k51qzi5uqu5d"_s}}},
                    {u"articles"_s, Value::List{Value(post), Value(post)}},
                    {u"article"_s, Value(post)},
                    {u"count"_s, 2.5},
                    {u"nothing"_s, nullptr}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const ValueMap values = context();
    const QByteArray input = Fuzzing::bytes(data, size);
    (void)Render::Template::fromJson(input);
    const QString source = QString::fromUtf8(input);
    const Environment environment(Render::templateFilterExtension(), std::make_shared<SelfLoader>(source),
                                  RenderLimits{8, 100'000, 1 << 20});
    const TemplateResult<QString> page = environment.renderString(source, values, u"page.html"_s);
    if (page)
        Fuzzing::require(page->size() <= environment.limits().maxOutputLength, "output over its bound");
    return 0;
}
