#pragma once

// A library of its own with the built-in templates installed by the template store, and one site
// (using "Plain" unless told otherwise) whose articles the tests make: text, pictures drawn with
// QImage, a PDF from QPdfWriter, and audio and video made with ffmpeg when it is installed.

#include <publish/librarysandbox.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <platform/jsonsettings.h>
#include <sitebuild/sitebuildhooks.h>
#include <sitebuild/sitefiles.h>
#include <templatestore/templatestore.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <memory>

class SiteFixture final
{
public:
    explicit SiteFixture(const QString &templateName = QStringLiteral("Plain"),
                         const QString &about = QStringLiteral("Notes on walking."))
    {
        templates = std::make_unique<Vorlet::Render::TemplateStore>(root());
        (void)templates->load(); // installs the built-in templates
        auto record = Vorlet::Model::newMyVorletRecord(
            QUuid::fromString(QStringLiteral("{1E2D3C4B-5A69-4788-9A0B-C1D2E3F4A5B6}")), QStringLiteral("Field Notes"),
            about, QStringLiteral("k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"),
            date(1), date(2), std::nullopt, templateName);
        site = std::make_unique<Vorlet::Model::MyVorletModel>(record);
        site->setArticles(QList<Vorlet::Model::MyArticleModel *>());
        QDir().mkpath(site->articlesPath());
        QDir().mkpath(site->publicBasePath());
    }
    ~SiteFixture() { site.reset(); }

    QString root() const { return m_library.root(); }
    QString publicPath(const QString &name = {}) const { return QDir(site->publicBasePath()).filePath(name); }

    static QDateTime date(int day) { return QDateTime(QDate(2026, 1, 1).addDays(day), QTime(9, 30), QTimeZone::utc()); }
    static bool hasEncoder() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

    // A new article at the end of the site's list; `day` orders the dates.
    Vorlet::Model::MyArticleModel *addArticle(const QString &title, int day, const QString &content = {},
                                              Vorlet::Model::ArticleType type = Vorlet::Model::ArticleType::Blog)
    {
        Vorlet::Model::MyArticleRecord record;
        record.article.id = QUuid::createUuid();
        record.article.title = title;
        record.article.content = content.isNull() ? QStringLiteral("Some *words* about ") + title + QStringLiteral(".") : content;
        record.article.created = date(day);
        record.own.articleType = type;
        record.own.link = QStringLiteral("/") + record.article.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("/");
        return addRecord(record);
    }
    // The article of that record at the end of the site's list, with its public folder.
    Vorlet::Model::MyArticleModel *addRecord(const Vorlet::Model::MyArticleRecord &record)
    {
        auto *article = new Vorlet::Model::MyArticleModel(record);
        QList<Vorlet::Model::MyArticleModel *> articles = site->articles().value_or(QList<Vorlet::Model::MyArticleModel *>());
        articles.append(article);
        site->setArticles(articles);
        QDir().mkpath(article->publicBasePath());
        return article;
    }

    void setTags(Vorlet::Model::MyArticleModel *article, const QStringList &keys)
    {
        Vorlet::Model::StringMap tags;
        for (const QString &key : keys)
            tags.insert(key, key);
        article->update([&](Vorlet::Model::MyArticleFields &fields) { fields.tags = tags; });
    }

    // Files of an article's public folder, listed as attachments in the order given.
    void attach(Vorlet::Model::MyArticleModel *article, const QStringList &names)
    {
        article->updateArticle([&](Vorlet::Model::ArticleFields &fields) { fields.attachments = names; });
    }
    QString filePath(const Vorlet::Model::MyArticleModel *article, const QString &name) const
    {
        return QDir(article->publicBasePath()).filePath(name);
    }
    void writeFile(const Vorlet::Model::MyArticleModel *article, const QString &name, const QByteArray &bytes)
    {
        QFile file(filePath(article, name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    void writeImage(const Vorlet::Model::MyArticleModel *article, const QString &name, QSize size, QColor color)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        QPainter(&image).fillRect(0, 0, size.width() / 4, size.height(), Qt::black);
        image.save(filePath(article, name));
    }
    void writePdf(const Vorlet::Model::MyArticleModel *article, const QString &name)
    {
        QPdfWriter writer(filePath(article, name));
        writer.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("A page"));
    }
    bool encode(const Vorlet::Model::MyArticleModel *article, const QString &name, const QStringList &arguments)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}
                                                   + arguments + QStringList{filePath(article, name)});
        return ffmpeg.waitForFinished(60'000) && ffmpeg.exitCode() == 0;
    }

    // Every file under the public folder, relative to it, sorted.
    QStringList publicTree() const
    {
        QStringList files;
        const QDir base(site->publicBasePath());
        QDirIterator it(base.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(base.relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    // Every file under the public folder by its path inside it, with its bytes.
    QHash<QString, QByteArray> publicFiles() const
    {
        QHash<QString, QByteArray> files;
        const QDir base(site->publicBasePath());
        QDirIterator it(base.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                files.insert(base.relativeFilePath(file.fileName()), file.readAll());
        }
        return files;
    }

    // A page of the library's copy of the site's template.
    QString templatePage(const QString &name) const
    {
        return root() + QStringLiteral("/Templates/") + site->record().templateName + QStringLiteral("/templates/") + name;
    }
    // Writes the page and waits (up to 10 s) until the template store has loaded the template
    // again; false when it did not.
    bool rewriteTemplatePage(const QString &name, const QByteArray &bytes)
    {
        templates->setNotify({});
        const QString templateName = site->record().templateName;
        const std::shared_ptr<const Vorlet::Render::Template> before = templates->templateNamed(templateName);
        QFile file(templatePage(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        QDeadlineTimer deadline(10'000);
        while (templates->templateNamed(templateName) == before) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return true;
    }

    QString readPublic(const QString &name) const
    {
        QFile file(publicPath(name));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    // Hooks without a node: identifiers come from `cids` when given, else nobody gives one.
    Vorlet::Render::SiteBuildHooks hooks(Vorlet::Render::CidProvider cids = {})
    {
        Vorlet::Render::SiteBuildHooks hooks;
        hooks.templateNamed = [this](const QString &name) { return templates->templateNamed(name); };
        hooks.cids = cids ? cids : [](const QString &) -> Vorlet::Result<QString> {
            return Vorlet::fail(Vorlet::ErrorCode::Node, QStringLiteral("no node in this test"));
        };
        hooks.updateStatus = [this] { busyStates.append(site && site->isRebuilding()); };
        hooks.notifyRebuilt = [this](QString title, QString subtitle, QString) -> QCoro::Task<> {
            notices.append(title + QStringLiteral(" | ") + subtitle);
            co_return;
        };
        return hooks;
    }

    std::unique_ptr<Vorlet::Render::TemplateStore> templates; // over this library
    std::unique_ptr<Vorlet::Model::MyVorletModel> site;
    QList<bool> busyStates; // the site's busy flag at each status recount
    QStringList notices;

private:
    LibrarySandbox m_library;
};
