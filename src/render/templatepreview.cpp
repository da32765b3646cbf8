// The template browser's preview pages of Template: a demo article through the template,
// written into a folder private to the user.
#include "template.h"

#include "debugline.h"
#include "media/mediaarticle.h"
#include "md2html.h"
#include "sitedocumentrecord.h"
#include "templatefilterextension.h"
#include "tr.h"

#include <model/ipfsgateway.h>
#include <model/jsoncoder.h>
#include <model/urlutils.h>
#include <platform/atomicfile.h>
#include <templating/environment.h>
#include <templating/filesystemloader.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

using Templating::Value;
using Templating::ValueMap;

// Every construct a template has to style, in a few lines.
static const char16_t demoMarkdown[] = uR"(Demo Article Content

### List

- Item A
- Item B
- Item C

### Code Block

```python
from flask import Flask
app = Flask(__name__)

@app.route("/")
def hello():
    return "<p>Hello, World!</p>"
app.run()
```

### Blockquote

> A dream you dream alone is only a dream; a dream you dream together is reality.

---

| Header 1 | Header 2 |
|----------|----------|
| Row 1 Col 1 | Row 1 Col 2 |
| Row 2 Col 1 | Row 2 Col 2 |

---

# Heading 1

## Heading 2

### Heading 3

#### Heading 4

##### Heading 5

###### Heading 6
)";

// For display only: folders are still named after the stored name, so changing the shown name does
// not move a preview.
QString shownTemplateName(const QString &name)
{
    return name == tindrelTemplateName ? Model::IPFSGateways::editionName() : name;
}

// Creates the folder on each call, so previewFolder(), which looks like a plain getter, touches
// the disk too.
QString Template::previewRoot()
{
    // The user's own temporary folder: in a shared one another user of the machine could
    // plant links where the preview removes and copies files.
    const QString root = Model::URLUtils::temporaryPath() + u"/TemplatePreviews"_s;
    QDir().mkpath(root);
    // Set again on each call, also for a folder left from an earlier run. The owner's execute
    // right is needed to enter a directory.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return root;
}

// A template's name as one folder name: characters that could step out of the folder or
// mean something to the file system are percent-encoded, so distinct names stay distinct.
static QString safeFolderName(const QString &name)
{
    // The second argument lists what stays readable. A slash is not in it, so "a/b" becomes
    // "a%2Fb", and the percent sign is encoded too, so a template really named "a%2Fb" becomes
    // "a%252Fb" and the two do not meet.
    QString folder = QString::fromLatin1(QUrl::toPercentEncoding(name, " ()+,;=@[]{}!$'&~"));
    // An empty name would make the preview folder the root that the previews share.
    if (folder.isEmpty())
        return u"%00"_s;
    // Dots are never percent-encoded by Qt. Replacing the first one is enough: ".." becomes
    // "%2E.", which no longer means the parent folder.
    if (folder.startsWith(u'.'))
        folder.replace(0, 1, u"%2E"_s);
    return folder;
}

QString Template::previewFolder() const
{
    return previewRoot() + u'/' + safeFolderName(name);
}

// Copies a folder (or a plain file standing in its place) without following links; copies of
// compiled-in resources get the owner's write permission back.
static bool copyTree(const QString &from, const QString &to, QString &error)
{
    const QFileInfo source(from);
    // Adds to the permissions instead of replacing them, since QFile::copy has carried over those
    // of the source.
    const auto writable = [](const QString &path) {
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    };
    // A source that does not exist lands here as well and fails in the copy. QFile::copy does not
    // overwrite, so the target must be gone beforehand; replaceAssets sees to that.
    if (!source.isDir()) {
        if (!QFile::copy(from, to)) {
            error = u"cannot copy "_s + from + u" to "_s + to;
            return false;
        }
        writable(to);
        return true;
    }
    if (!QDir().mkpath(to)) {
        error = u"cannot create "_s + to;
        return false;
    }
    // Hidden is needed for files whose name starts with a dot. Without the FollowSymlinks flag the
    // iterator does not descend into linked folders.
    QDirIterator entries(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        // With from "/t/assets" and to "/p/assets", the entry "/t/assets/css/a.css" goes to
        // "/p/assets/css/a.css".
        const QString target = to + u'/' + QDir(from).relativeFilePath(entry.filePath());
        // Tested before isDir(), which looks through a link and would take a linked folder for a
        // real one. Copying a linked file would likewise copy what it points to.
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            // Empty folders are created too. The first failure ends the copy and leaves in place
            // what was copied so far.
            if (!QDir().mkpath(target)) {
                error = u"cannot create "_s + target;
                return false;
            }
        } else if (!QFile::copy(entry.filePath(), target)) {
            error = u"cannot copy "_s + entry.filePath() + u" to "_s + target;
            return false;
        } else {
            writable(target);
        }
    }
    return true;
}

// Removes the old copy first, so that files dropped from the template vanish from the preview and
// the copy meets no existing targets.
static bool replaceAssets(const QString &assets, const QString &previewFolder, QString &error)
{
    const QString target = previewFolder + u"/assets"_s;
    const QFileInfo old(target);
    // The link test is needed because isFile() follows links: a link to a folder would otherwise
    // be handled as a directory. QFile::remove deletes the link itself, not its target.
    if (old.isSymLink() || old.isFile())
        QFile::remove(target);
    else
        QDir(target).removeRecursively(); // links inside are removed, never followed
    return copyTree(assets, target, error);
}

// Refreshes the assets without rendering a page. Failures reach only the debug output. It need not
// run before renderPreviewChecked, which copies the assets itself.
void Template::prepareTemporaryAssetsForPreview() const
{
    const QString folder = previewFolder();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        debugLine(u"Failed to create template preview directory: cannot create "_s + folder);
    QString error;
    if (!replaceAssets(assetsPath(), folder, error))
        debugLine(u"Failed to prepare template preview assets: "_s + error);
}

// Drops the error; a caller that wants to show the reason uses renderPreviewChecked.
std::optional<QString> Template::renderPreview(int kind) const
{
    const Result<QString> file = renderPreviewChecked(kind);
    return file ? std::optional<QString>(*file) : std::nullopt;
}

// Kind 1 previews the index page and any other value the article page. The result is the path of
// the written file, not its HTML. Trouble with the assets or folders is only logged and the render
// goes on, while a failed conversion, render or write is returned.
Result<QString> Template::renderPreviewChecked(int kind) const
{
    const QString folder = previewFolder();
    QDir().mkpath(folder);
    QString error;
    if (!replaceAssets(assetsPath(), folder, error))
        debugLine(u"Cannot copy template preview assets: "_s + error);
    const QString output = folder + u"/preview"_s;
    if (!QFileInfo(output).isDir() && !QDir().mkpath(output))
        debugLine(u"Cannot create template preview directory: cannot create "_s + output);
    const QString file = output + (kind == 1 ? u"/index.html"_s : u"/blog.html"_s);

    const QString markdown = QString::fromUtf16(demoMarkdown);
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid articleId = QUuid::createUuid();
    // The edition's own template is called by the edition's name wherever the preview names it.
    const QString shownName = shownTemplateName(name);
    const QString title = u"Template Preview "_s + shownName;
    // The same article is the page's own article, the only entry of the articles list and the only
    // article of the site, so links between them agree on one id.
    const ValueMap article{{u"articleType"_s, 0},
                           {u"id"_s, articleId},
                           {u"link"_s, Model::JSONCoder::encodeUuid(articleId)},
                           {u"slug"_s, QString()},
                           {u"pageFolder"_s, Model::JSONCoder::encodeUuid(articleId)},
                           {u"externalLink"_s, QString()},
                           {u"title"_s, title},
                           {u"content"_s, markdown},
                           {u"contentRendered"_s, md2html(markdown).value_or(QString())},
                           {u"created"_s, now},
                           {u"hasVideo"_s, false},
                           {u"hasAudio"_s, false},
                           {u"cids"_s, ValueMap()},
                           {u"tags"_s, ValueMap()}};
    const std::optional<QString> content = md2html(markdown);
    if (!content)
        return fail(ErrorCode::Invalid, Tr::tr("The demo article of the preview could not be converted."));
    const Value site = SiteDocumentRecord::make(ValueMap{
        {u"id"_s, QUuid::createUuid()},
        {u"name"_s, title},
        {u"about"_s, title},
        {u"ipns"_s, u"k51"_s},
        {u"created"_s, now},
        {u"updated"_s, now},
        {u"articles"_s, Value::List{article}},
        {u"plausibleEnabled"_s, false},
        {u"juiceboxEnabled"_s, true},
        {u"juiceboxProjectIDGoerli"_s, 207},
        {u"twitterUsername"_s, u"MorbeldyneXYZ"_s},
        {u"githubUsername"_s, u"Morbeldyne"_s},
        {u"telegramUsername"_s, QString()},
        {u"mastodonUsername"_s, QString()},
        {u"discordLink"_s, QString()},
        {u"podcastCategories"_s, ValueMap()},
        {u"podcastLanguage"_s, u"en-US"_s},
        {u"podcastExplicit"_s, false},
        {u"tags"_s, ValueMap()}});

    // Filled by hand, not through commonKeys, so a preview has no build_timestamp,
    // style_css_sha256 or custom code keys.
    ValueMap context;
    // The page is written to the folder "preview", which lies beside "assets", so one step up
    // reaches the copied assets.
    context.insert(u"assets_prefix"_s, u"../"_s);
    // settingsValue() needs this test, as it dereferences settings.
    if (settings)
        context.insert(u"template_settings"_s, settingsValue());
    context.insert(u"user_settings"_s, ValueMap());
    context.insert(u"article"_s, article);
    context.insert(u"articles"_s, Value::List{article});
    context.insert(u"content_html"_s, *content);
    context.insert(u"page_title"_s, kind == 1 ? shownName : title);
    context.insert(u"page_description"_s, QString(u"Template preview for "_s + shownName));
    context.insert(u"page_description_html"_s,
                   QString(u"Template preview for <strong>"_s + shownName + u"</strong>"_s));
    context.insert(u"vorlet"_s, site);
    context.insert(u"vorlet_ipns"_s, u"k51qzi"_s);

    // A fresh environment for each preview instead of pages(), which keeps the templates it has
    // read, so edits to the template files show in the next preview.
    const Templating::Environment pages(templateFilterExtension(),
                                        std::make_shared<Templating::FileSystemLoader>(templatesPath()));
    const Templating::TemplateResult<QString> html = pages.render(kind == 1 ? u"index.html"_s : u"blog.html"_s, context);
    if (!html) {
        debugLine(u"Failed to render preview: "_s + html.error().toString());
        return fail(html.error().toError());
    }
    if (const Result<> written = writeFileAtomically(file, html->toUtf8()); !written) {
        debugLine(u"Failed to render preview: "_s + written.error().detail);
        return fail(written.error());
    }
    debugLine(u"Preview article path: "_s + QUrl::fromLocalFile(file).toString());
    return file;
}

} // namespace Vorlet::Render
