/*
 * Moves settings and standard paths to test locations, then supplies records whose fields are
 * fixed or come from the caller. setUpTestCase() has to run before a test touches settings or
 * paths. The two builders share date(), so their times come from plain numbers and not from the
 * clock.
 */
#pragma once

#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>

#include <platform/jsonsettings.h>

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

// Shared set-up of the model tests: a private settings file and standard folders in the test
// locations, and the sample site the golden files were made from.
namespace ModelTestSupport {

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

// The names are set first because a default QSettings finds its store by them, so clear() empties
// the test's own store. The name suffix is appended, so a second call would add it twice.
inline void setUpTestCase()
{
    QCoreApplication::setOrganizationName(u"VorletTests"_s);
    QCoreApplication::setApplicationName(QCoreApplication::applicationName() + u"-model"_s);
    QStandardPaths::setTestModeEnabled(true);
    Vorlet::installSettingsFormat();
    QSettings().clear();
}

inline QDateTime date(double referenceSeconds)
{
    return JSONCoder::dateFromReferenceSeconds(referenceSeconds);
}

inline MyVorletRecord sampleSiteRecord()
{
    MyVorletRecord site = newMyVorletRecord(QUuid::fromString(u"5f0c2a8e-3b1d-4c6e-9a7f-0123456789ab"_s),
                                            u"Field Notes"_s, u"Walks / weather"_s,
                                            u"k51qzi5uqu5dexample"_s, date(725760000.5),
                                            date(725846400.25), std::nullopt, u"Journal"_s);
    site.tags = StringMap{{u"travel"_s, u"Travel"_s}};
    return site;
}

// A text that is no UUID gives a null id, and the link is built from that id.
inline MyArticleRecord sampleArticleRecord(const QString &uuid, const QString &title, ArticleType type)
{
    MyArticleRecord record;
    record.article.id = QUuid::fromString(uuid);
    record.article.title = title;
    record.article.content = u"# "_s + title + u"\n\nSee https://example.org/a/b"_s;
    record.article.created = date(725900000.125);
    record.own.link = u'/' + JSONCoder::encodeUuid(record.article.id) + u'/';
    record.own.articleType = type;
    return record;
}

} // namespace ModelTestSupport
