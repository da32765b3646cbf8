// The preview page of DraftModel.

#include "draftmodel.h"

#include "draftlog.h"
#include "tr.h"

#include <render/md2html.h>
#include <render/templatefilterextension.h>
#include <templating/environment.h>

#include <QFile>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Writer {

// The writer's page template, shipped inside the program.
static const QString previewTemplateName = u":/writer/WriterBasic.html"_s;

namespace {

// Serves the one page template from the program's resources.
class PreviewTemplateLoader final : public Templating::Loader
{
public:
    // Any name other than the page template's is answered with TemplateNotFound, so the template
    // can't pull in further files through this loader. The name is compared before the open, but
    // both failures give the same error.
    Templating::TemplateResult<QString> source(const QString &name) const override
    {
        QFile file(previewTemplateName);
        if (name != previewTemplateName || !file.open(QIODevice::ReadOnly))
            return tl::unexpected(Templating::TemplateError{Templating::TemplateError::Kind::TemplateNotFound, name,
                                                            0, u"No such template."_s});
        return QString::fromUtf8(file.readAll());
    }
};

} // namespace

// One environment for every preview of the process, with the site templates' filters.
static const Templating::Environment &previewEnvironment()
{
    // Built on the first preview and kept until the process ends. Initialisation of a
    // function-local static runs once, even when two threads arrive together.
    static const Templating::Environment environment(Render::templateFilterExtension(),
                                                     std::make_shared<PreviewTemplateLoader>());
    return environment;
}

// Works from the draft's fields in memory, in three steps that each end the method on failure:
// Markdown to HTML, HTML into the page template, page to previewPath(). The file is opened only
// after both render steps succeed, so a text that does not render leaves an earlier preview
// untouched.
Result<> DraftModel::renderPreview() const
{
    qCInfo(lcDraft).noquote() << u"Rendering preview for draft %1"_s.arg(idString());
    const std::optional<QString> html = Render::md2html(m_fields.content);
    if (!html)
        return fail(VorletError::RenderMarkdownError, ErrorCode::Invalid,
                    Tr::tr("The text could not be rendered."), idString());
    const Templating::TemplateResult<QString> page =
        previewEnvironment().render(previewTemplateName, Templating::ValueMap{{u"content_html"_s, *html}});
    if (!page)
        return fail(page.error().toError());
    QFile file(previewPath());
    // Truncate drops the earlier page, so a shorter one leaves no old tail behind. write() returns
    // -1 on failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(page->toUtf8()) < 0)
        return fail(VorletError::PersistenceError, ErrorCode::Io, Tr::tr("The preview could not be saved."),
                    previewPath() + u": "_s + file.errorString());
    qCInfo(lcDraft).noquote() << u"Rendered preview for draft %1 and saved to %2"_s.arg(
        idString(), QUrl::fromLocalFile(previewPath()).toString());
    return {};
}

} // namespace Vorlet::Writer
