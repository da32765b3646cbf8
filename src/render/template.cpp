/*
 * Loads a template folder into an object that is shared read-only afterwards. loadChecked() reads
 * and decodes "template.json", sets the folder path from which the page and asset paths derive,
 * checks the required files, and last has the page templates checked. A missing file or bad
 * description refuses the whole template, while a page problem is only recorded in the loaded
 * object. The style sheet's hash is worked out later, on first request, under a once flag because
 * several threads may ask for it.
 */
#include "template.h"

#include "debugline.h"
#include "descriptionreader.h"
#include "tr.h"

#include <platform/plainfile.h>
#include <templating/environment.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

static Q_LOGGING_CATEGORY(lcTemplate, "Template")

static constexpr int defaultItemsPerPage = 10;

// Defined here, where Environment is a complete type; the header only declares it, and the
// unique_ptr member needs the full type to delete it.
Template::~Template() = default;

// Gives a template without a folder: m_path stays empty until loadChecked() sets it, so the path
// methods are of no use on the bare result.
Result<std::shared_ptr<Template>> Template::fromJson(const QByteArray &bytes)
{
    const Result<QJsonObject> object = DescriptionReader::object(bytes);
    if (!object)
        return fail(object.error());
    const QJsonObject &json = *object;

    std::shared_ptr<Template> result(new Template);
    // All the reads run while the list is built, before the loop looks at the first result. The
    // error reported is therefore the first in list order: a bad "version" is named before a bad
    // "buildNumber".
    for (const Result<> &read :
         {DescriptionReader::requiredTexts(json, {{u"name"_s, &result->name},
                                                  {u"description"_s, &result->description},
                                                  {u"author"_s, &result->author},
                                                  {u"version"_s, &result->version}}),
          DescriptionReader::optionalInt(json, u"idealItemsPerPage"_s, result->idealItemsPerPage),
          DescriptionReader::optionalBool(json, u"generateIndexPagination"_s, result->generateIndexPagination),
          DescriptionReader::optionalBool(json, u"generateTagPages"_s, result->generateTagPages),
          DescriptionReader::optionalBool(json, u"generateArchive"_s, result->generateArchive),
          DescriptionReader::optionalInt(json, u"buildNumber"_s, result->buildNumber),
          DescriptionReader::optionalBool(json, u"generateNFTMetadata"_s, result->generateNFTMetadata)}) {
        if (!read)
            return fail(read.error());
    }
    const QJsonValue settings = json.value(u"settings"_s);
    // An absent or null "settings" leaves the member unset, while an empty object gives an empty
    // map. toJson() keeps the two apart: it omits the key for the first and writes {} for the
    // second.
    if (!settings.isUndefined() && !settings.isNull()) {
        if (!settings.isObject())
            return fail(ErrorCode::Parse, u"\"settings\" is not an object."_s);
        QMap<QString, TemplateSetting> map;
        const QJsonObject object = settings.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // One bad setting fails the whole document; none is skipped.
            Result<TemplateSetting> setting = templateSettingFromJson(it.value());
            if (!setting)
                return fail(setting.error());
            map.insert(it.key(), *setting);
        }
        result->settings = std::move(map);
    }
    return result;
}

// Optional keys that were absent stay absent instead of being written with the defaults readers
// use. The folder path and the page problem are not part of the document.
QJsonObject Template::toJson() const
{
    QJsonObject json{{u"name"_s, name}, {u"description"_s, description},
                     {u"author"_s, author}, {u"version"_s, version}};
    if (idealItemsPerPage)
        json.insert(u"idealItemsPerPage"_s, *idealItemsPerPage);
    if (generateIndexPagination)
        json.insert(u"generateIndexPagination"_s, *generateIndexPagination);
    if (generateTagPages)
        json.insert(u"generateTagPages"_s, *generateTagPages);
    if (generateArchive)
        json.insert(u"generateArchive"_s, *generateArchive);
    if (buildNumber)
        json.insert(u"buildNumber"_s, *buildNumber);
    if (generateNFTMetadata)
        json.insert(u"generateNFTMetadata"_s, *generateNFTMetadata);
    if (settings) {
        QJsonObject object;
        for (auto it = settings->cbegin(); it != settings->cend(); ++it)
            object.insert(it.key(), Render::toJson(it.value()));
        json.insert(u"settings"_s, object);
    }
    return json;
}

// Drops the reason, which loadChecked() has already logged.
std::shared_ptr<const Template> Template::load(const QString &folder)
{
    Result<std::shared_ptr<const Template>> loaded = loadChecked(folder);
    return loaded ? std::move(*loaded) : nullptr;
}

Result<std::shared_ptr<const Template>> Template::loadChecked(const QString &folder)
{
    // cleanPath() removes a trailing slash, after which fileName() gives the last folder:
    // "/t/Plain/" becomes "Plain" instead of an empty name.
    const QString folderName = QFileInfo(QDir::cleanPath(folder)).fileName();
    qCInfo(lcTemplate, "Loading template at %s", qUtf8Printable(folderName));
    // Logs the failure and builds the matching error in one step. The log text is used as a format
    // with the folder name as its only argument, so it must hold exactly one %s.
    const auto refuse = [&folderName](const char *logText, QString message, QString detail = {}) {
        qCCritical(lcTemplate, logText, qUtf8Printable(folderName));
        return fail(ErrorCode::Invalid, std::move(message), std::move(detail));
    };

    const QString description = QDir(folder).filePath(u"template.json"_s);
    if (!QFileInfo::exists(description))
        return refuse("Template directory %s has no template.json",
                      Tr::tr("The template folder has no \"template.json\"."));
    // A FIFO or device in its place is refused unopened.
    const Result<QByteArray> bytes = PlainFile::read(description);
    // A failed read is carried on as a failed decode, so both end in the one refusal below with
    // their own message.
    Result<std::shared_ptr<Template>> decoded = bytes ? fromJson(*bytes) : fail(bytes.error());
    if (!decoded)
        return refuse("Unable to load template.json at %s",
                      Tr::tr("\"template.json\" cannot be read: %1").arg(decoded.error().message),
                      decoded.error().detail);
    std::shared_ptr<Template> loaded = std::move(*decoded);
    // Must come before the checks below, since blogPath(), assetsPath() and the page check all
    // start from it.
    loaded->m_path = QDir::cleanPath(folder);

    // Of the page templates only blog.html is required here; a folder without, say, tags.html is
    // not refused.
    if (!QFileInfo::exists(loaded->blogPath()))
        return refuse("Template directory %s has no blog.html",
                      Tr::tr("The template has no page \"templates/blog.html\"."));
    if (!QFileInfo::exists(loaded->assetsPath())) // a plain file named "assets" counts too
        return refuse("Template directory %s has no assets directory",
                      Tr::tr("The template has no \"assets\" folder."));
    // Stored while the object is still private to this call; once it is returned as const, other
    // threads may read it without a lock.
    loaded->m_problem = loaded->checkPages();
    if (loaded->m_problem)
        qCWarning(lcTemplate, "Template %s does not load: %s", qUtf8Printable(folderName),
                  qUtf8Printable(*loaded->m_problem));
    return std::shared_ptr<const Template>(std::move(loaded));
}

// These paths are only put together from m_path; none of them says that the file exists.
QString Template::templatesPath() const { return m_path + u"/templates"_s; }
QString Template::blogPath() const { return templatesPath() + u"/blog.html"_s; }
QString Template::blogSimplePath() const { return templatesPath() + u"/simple.html"_s; }
QString Template::indexPath() const { return templatesPath() + u"/index.html"_s; }
QString Template::tagsPath() const { return templatesPath() + u"/tags.html"_s; }
QString Template::archivePath() const { return templatesPath() + u"/archive.html"_s; }
QString Template::assetsPath() const { return m_path + u"/assets"_s; }
QString Template::styleCSSPath() const { return assetsPath() + u"/style.css"_s; }

std::optional<QString> Template::styleCSSHash() const
{
    // Threads that ask at the same time wait for the first one's read. A failed read returns
    // normally and so uses up the flag as well: later calls give nothing without trying again,
    // even if the file has appeared since.
    std::call_once(m_hashOnce, [this] {
        const Result<QByteArray> read = PlainFile::read(styleCSSPath());
        if (!read)
            return;
        const QByteArray &bytes = *read;
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        debugLine(u"style.css: "_s + QString::number(bytes.size()) + u" bytes / sha256 -> "_s + digest);
        m_styleCSSHash = digest;
    });
    return m_styleCSSHash;
}

// An absent value gives 10 silently; 0 or -3 also gives 10, with a warning at each call; 25 stays
// 25. Callers can therefore divide by the result.
int Template::itemsPerPage() const
{
    if (!idealItemsPerPage)
        return defaultItemsPerPage;
    if (*idealItemsPerPage < 1) {
        qCWarning(lcTemplate, "Template %s has idealItemsPerPage %d, using %d",
                  qUtf8Printable(name), *idealItemsPerPage, defaultItemsPerPage);
        return defaultItemsPerPage;
    }
    return *idealItemsPerPage;
}

} // namespace Vorlet::Render
