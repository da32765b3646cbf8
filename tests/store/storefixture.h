#pragma once

// A library for the store's tests: own sites written through the site and article records,
// followed sites in the followed-site record form, and helpers to wait for the store.

#include <publish/librarysandbox.h>

#include <store/vorletstore.h>

#include <model/jsoncoder.h>
#include <model/myarticlerecord.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>

#include <QDir>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <mutex>

namespace StoreFixture {

using namespace Qt::StringLiterals;

struct ArticleSpec
{
    QString title;
    QDateTime created;
    std::optional<QDateTime> starred;
    std::optional<QDateTime> read; // followed articles only
};

inline QString myFolder(const QString &library, const QUuid &id)
{
    return library + u"/My/"_s + Vorlet::Model::JSONCoder::encodeUuid(id);
}

// An own site as the application stores it; gives its id.
inline QUuid writeOwnSite(const QString &library, const QString &name, std::optional<bool> archived = false,
                          const QList<ArticleSpec> &articles = {}, const QString &ipns = u"k51qzi5uqu5dabcdwxyz"_s)
{
    using namespace Vorlet::Model;
    const QDateTime created = QDateTime::currentDateTimeUtc().addDays(-30);
    MyVorletRecord site = newMyVorletRecord(QUuid::createUuid(), name, u"About "_s + name, ipns, created, created,
                                            std::nullopt, u"Plain"_s);
    site.archived = archived;
    const QString base = myFolder(library, site.id);
    QDir().mkpath(base + u"/Articles"_s);
    QDir().mkpath(base + u"/Drafts"_s);
    if (!saveMyVorletRecord(site, base + u"/vorlet.json"_s))
        qFatal("could not write the site record");
    for (const ArticleSpec &spec : articles) {
        MyArticleRecord record;
        record.article.id = QUuid::createUuid();
        record.article.title = spec.title;
        record.article.content = u"Text of "_s + spec.title;
        record.article.created = spec.created;
        record.article.starred = spec.starred;
        record.own.link = u'/' + JSONCoder::encodeUuid(record.article.id) + u'/';
        if (!saveMyArticleRecord(record, base + u"/Articles/"_s + JSONCoder::encodeUuid(record.article.id) + u".json"_s))
            qFatal("could not write an article record");
    }
    return site.id;
}

// A followed site in the followed-site record form, with its articles' records.
inline QUuid writeFollowedSite(const QString &library, const QString &name, std::optional<bool> archived = false,
                               const QList<ArticleSpec> &articles = {})
{
    using namespace Vorlet::Model;
    const QUuid id = QUuid::createUuid();
    const QString base = library + u"/Following/"_s + JSONCoder::encodeUuid(id);
    QDir().mkpath(base + u"/Articles"_s);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonObject site{{u"id"_s, JSONCoder::encodeUuid(id)},
                     {u"vorletType"_s, QJsonValue(0)},
                     {u"name"_s, name},
                     {u"about"_s, QString(u"About "_s + name)},
                     {u"link"_s, u"k51qzi5uqu5dfollowed"_s},
                     {u"created"_s, JSONCoder::encodeDate(now)},
                     {u"updated"_s, JSONCoder::encodeDate(now)},
                     {u"lastRetrieved"_s, JSONCoder::encodeDate(now)}};
    if (archived)
        site.insert(u"archived"_s, *archived);
    if (!JSONCoder::writeObjectFile(base + u"/vorlet.json"_s, site))
        qFatal("could not write the followed site record");
    for (const ArticleSpec &spec : articles) {
        const QUuid articleId = QUuid::createUuid();
        QJsonObject article{{u"id"_s, JSONCoder::encodeUuid(articleId)},
                            {u"link"_s, QString(u"https://example.invalid/"_s + spec.title)},
                            {u"title"_s, spec.title},
                            {u"content"_s, QString(u"Text of "_s + spec.title)},
                            {u"created"_s, JSONCoder::encodeDate(spec.created)},
                            {u"starType"_s, QJsonValue(0)}};
        if (spec.starred)
            article.insert(u"starred"_s, JSONCoder::encodeDate(*spec.starred));
        if (spec.read)
            article.insert(u"read"_s, JSONCoder::encodeDate(*spec.read));
        if (!JSONCoder::writeObjectFile(base + u"/Articles/"_s + JSONCoder::encodeUuid(articleId) + u".json"_s, article))
            qFatal("could not write a followed article record");
    }
    return id;
}

// Before the first test: settings of the tests' own, in the program's format.
inline void startTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    Vorlet::installSettingsFormat();
}

// Before each test: no warning goes unnoticed, and no saved order or selection is left over.
inline void startTest()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    QSettings settings;
    using Vorlet::Store::VorletStore;
    for (const QString &key : {VorletStore::myVorletsOrderKey, VorletStore::followingVorletsOrderKey,
                               VorletStore::lastSelectedViewKey, VorletStore::ethereumChainIdKey,
                               VorletStore::publicGatewayIndexKey})
        settings.remove(key);
}

// Waits for the store's first load to end.
inline bool waitLoaded(Vorlet::Store::VorletStore &store)
{
    if (store.isLoaded())
        return true;
    QSignalSpy loaded(&store, &Vorlet::Store::VorletStore::loaded);
    return loaded.wait(30'000);
}

// Lets the store's queued steps (list observers, the subtitle task) run.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

template<typename Site>
QStringList names(const QList<Site *> &sites)
{
    QStringList list;
    for (const Site *site : sites)
        list.append(site->name());
    return list;
}

// Collects the messages of one log category while it lives.
class LogCapture final
{
public:
    explicit LogCapture(const char *category)
        : m_category(category)
    {
        std::lock_guard lock(mutex());
        current() = this;
        m_previous = qInstallMessageHandler(handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        std::lock_guard lock(mutex());
        current() = nullptr;
    }
    QStringList lines() const
    {
        std::lock_guard lock(mutex());
        return m_lines;
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard lock(mutex());
            LogCapture *capture = current();
            if (capture && context.category && qstrcmp(context.category, capture->m_category) == 0) {
                capture->m_lines.append(message);
                if (type == QtInfoMsg)
                    return;
            }
            previous = capture ? capture->m_previous : nullptr;
        }
        if (previous)
            previous(type, context, message);
    }

    const char *m_category;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace StoreFixture
