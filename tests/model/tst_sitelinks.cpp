/*
 * Checks the addresses and paths derived from a site and its articles: public links for each
 * gateway and kind of name, file locations, and the small lookups for initials, templates and
 * template settings. The link table stores a gateway preference for each row, builds a site with
 * or without a domain, and then changes one article step by step to follow its link. Gateway
 * preferences live in QSettings, which all tests here share, so a test that depends on one has to
 * set it first.
 */
#include "modeltestsupport.h"

#include <model/ipfsgateway.h>
#include <model/urlutils.h>

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

// In capitals, the form in which IDs appear in links and file names, so it can be pasted into the
// expected texts.
static const QString articleId = u"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"_s;

class TestSiteLinks final : public QObject
{
    Q_OBJECT

    static void prefer(const QString &gateway)
    {
        // A temporary QSettings is enough: objects for the same location within one process see
        // each other's changes at once.
        QSettings().setValue(QString::fromLatin1(IPFSGateways::preferredGatewayKey), gateway);
    }

private Q_SLOTS:
    void initTestCase() { ModelTestSupport::setUpTestCase(); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // Every gateway against every kind of name: the site's host and link, its avatar, and the
    // link of an article with and without a slug.
    void links_data()
    {
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("domain"); // "-" for none
        QTest::addColumn<QString>("host");   // "-" for none
        QTest::addColumn<QString>("siteLink");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<QString>("articleBase"); // + "/trip/" or "/<ID>/"
        const QString k = u"k51site"_s;
        // Without a domain the avatar comes from eth.sucks whatever gateway is preferred, so the
        // four gateway rows without a domain share this value.
        const QString ipnsAvatar = u"https://k51site.eth.sucks/avatar.png"_s;
        // For limo and sucks the gateway's ending is simply appended to a name in .eth.
        QTest::newRow("limo-ens") << u"limo"_s << u"alice.eth"_s << u"alice.eth.limo"_s << u"https://alice.eth.limo/"_s
                                  << u"https://alice.eth.limo/avatar.png"_s << u"https://alice.eth.limo"_s;
        QTest::newRow("sucks-ens") << u"sucks"_s << u"alice.eth"_s << u"alice.eth.sucks"_s << u"https://alice.eth.sucks/"_s
                                   << u"https://alice.eth.sucks/avatar.png"_s << u"https://alice.eth.sucks"_s;
        // Only the ending .eth is replaced. The same letters also begin "ethan", so replacing
        // every occurrence would break the name in the middle: my.ethan.eth has to give
        // my.ethan.tindrel.site.
        QTest::newRow("tindrel-ens-inner-eth-kept") << u"tindrel"_s << u"my.ethan.eth"_s << u"my.ethan.tindrel.site"_s
                                                    << u"https://my.ethan.tindrel.site/"_s
                                                    << u"https://my.ethan.tindrel.site/avatar.png"_s
                                                    << u"https://my.ethan.tindrel.site"_s;
        // dweb.link uses two forms. As a host the name is folded into one label, blog.alice.eth
        // becoming blog-alice-eth, while article links go through the path /ipns/ and keep the
        // dots.
        QTest::newRow("dweblink-ens") << u"dweblink"_s << u"blog.alice.eth"_s << u"blog-alice-eth.ipns.dweb.link"_s
                                      << u"https://blog-alice-eth.ipns.dweb.link/"_s
                                      << u"https://blog-alice-eth.ipns.dweb.link/avatar.png"_s
                                      << u"https://dweb.link/ipns/blog.alice.eth"_s;
        // Names in .bit and ordinary domains do not depend on the gateway, so the same results are
        // expected under two of them. A .bit name gets .site appended.
        for (const QString &gateway : {u"limo"_s, u"dweblink"_s}) {
            QTest::addRow("%s-bit", qPrintable(gateway)) << gateway << u"alice.bit"_s << u"alice.bit.site"_s
                                                         << u"https://alice.bit.site/"_s
                                                         << u"https://alice.bit.site/avatar.png"_s
                                                         << u"https://alice.bit.site"_s;
            QTest::addRow("%s-plain-domain", qPrintable(gateway)) << gateway << u"example.org"_s << u"example.org"_s
                                                                  << u"https://example.org/"_s
                                                                  << u"https://example.org/avatar.png"_s
                                                                  << u"https://example.org"_s;
        }
        QTest::newRow("limo-trimmed-domain") << u"limo"_s << u"  example.org\n"_s << u"example.org"_s
                                             << u"https://example.org/"_s << u"https://example.org/avatar.png"_s
                                             << u"https://example.org"_s;
        // A domain with one of the newer endings is the site's link, and its articles' too.
        QTest::newRow("limo-dev-domain") << u"limo"_s << u"example.dev"_s << u"example.dev"_s
                                         << u"https://example.dev/"_s << u"https://example.dev/avatar.png"_s
                                         << u"https://example.dev"_s;
        QTest::newRow("dweblink-blog-domain") << u"dweblink"_s << u" notes.blog "_s << u"notes.blog"_s
                                              << u"https://notes.blog/"_s << u"https://notes.blog/avatar.png"_s
                                              << u"https://notes.blog"_s;
        QTest::newRow("tindrel-app-domain") << u"tindrel"_s << u"walks.app"_s << u"walks.app"_s
                                            << u"https://walks.app/"_s << u"https://walks.app/avatar.png"_s
                                            << u"https://walks.app"_s;
        // The ending is compared with regard to case, so ALICE.ETH is handled as an ordinary
        // domain. The links pass through QUrl, which puts hosts in small letters; the host and the
        // avatar address are plain strings and keep the capitals.
        QTest::newRow("limo-capital-ETH-is-plain") << u"limo"_s << u"ALICE.ETH"_s << u"ALICE.ETH"_s
                                                   << u"https://alice.eth/"_s << u"https://ALICE.ETH/avatar.png"_s
                                                   << u"https://alice.eth"_s;
        QTest::newRow("limo-ipns") << u"limo"_s << u"-"_s << u"-"_s << u"https://k51site.ipfs2.eth.limo/"_s << ipnsAvatar
                                   << u"https://k51site.ipfs2.eth.limo"_s;
        QTest::newRow("sucks-ipns") << u"sucks"_s << u"-"_s << u"-"_s << u"https://k51site.eth.sucks/"_s << ipnsAvatar
                                    << u"https://k51site.eth.sucks"_s;
        QTest::newRow("tindrel-ipns") << u"tindrel"_s << u"-"_s << u"-"_s << u"https://k51site.tindrel.site/"_s << ipnsAvatar
                                      << u"https://k51site.tindrel.site"_s;
        // A domain of blanks only is empty after trimming and counts as none.
        QTest::newRow("dweblink-ipns") << u"dweblink"_s << u"   "_s << u"-"_s << u"https://k51site.ipns.dweb.link/"_s
                                       << ipnsAvatar << u"https://dweb.link/ipns/k51site"_s;
        // The stored name must match exactly: "Limo" with a capital is not recognised, and the
        // default takes over, which happens to be limo as well.
        QTest::newRow("unknown-preference-is-default") << u"Limo"_s << u"-"_s << u"-"_s
                                                       << u"https://k51site.ipfs2.eth.limo/"_s << ipnsAvatar
                                                       << u"https://k51site.ipfs2.eth.limo"_s;
        Q_UNUSED(k);
    }
    void links()
    {
        QFETCH(QString, gateway);
        QFETCH(QString, domain);
        QFETCH(QString, host);
        QFETCH(QString, siteLink);
        QFETCH(QString, avatar);
        QFETCH(QString, articleBase);
        prefer(gateway);
        MyVorletRecord record = ModelTestSupport::sampleSiteRecord();
        record.ipns = u"k51site"_s;
        if (domain != u"-"_s)
            record.domain = domain;
        MyVorletModel site(record);
        // nullopt is turned into "-" to match the mark for "none" in the table.
        QCOMPARE(site.publicDomainHost().value_or(u"-"_s), host);
        QCOMPARE(site.browserURL().value_or(QUrl()).toString(), siteLink);
        QCOMPARE(site.publicAvatarURL(), avatar);

        MyArticleRecord articleRecord = ModelTestSupport::sampleArticleRecord(articleId, u"Trip"_s, ArticleType::Blog);
        auto *article = new MyArticleModel(articleRecord);
        // The article needs its site before a link can be asked for, since gateway, domain and
        // IPNS name all come from there.
        site.setArticles(QList<MyArticleModel *>{article});
        // Without a slug the ID is the path segment; once a slug is set, as in the next step, it
        // takes the place of the ID.
        QCOMPARE(article->browserURL().value_or(QUrl()).toString(), articleBase + u'/' + articleId + u'/');
        article->update([](MyArticleFields &f) { f.slug = u"trip"_s; });
        QCOMPARE(article->browserURL().value_or(QUrl()).toString(), articleBase + u"/trip/"_s);
        article->update([](MyArticleFields &f) { f.heroImage = u"hero.png"_s; });
        // The picture's address is the article's link with the file name added, so it follows the
        // slug too.
        QCOMPARE(article->heroImageURL().value_or(QUrl()).toString(), articleBase + u"/trip/hero.png"_s);
        // A short name and a picture name from an import stay one path segment each.
        article->update([](MyArticleFields &f) {
            f.slug = u"a trip #2"_s;
            f.heroImage = u"50% #1.png"_s;
        });
        // Compared fully encoded, because the default text form shows blanks decoded. The # has to
        // become %23 or it would begin a fragment, and the % has to become %25 or it could be read
        // as an escape: "50% #1.png" gives 50%25%20%231.png.
        QCOMPARE(article->heroImageURL().value_or(QUrl()).toString(QUrl::FullyEncoded),
                 articleBase + u"/a%20trip%20%232/50%25%20%231.png"_s);
    }

    void contentAddressAlwaysOnLimo()
    {
        // A gateway other than limo is preferred on purpose, to show that the content address does
        // not follow the preference.
        prefer(u"dweblink"_s);
        MyVorletRecord record = ModelTestSupport::sampleSiteRecord();
        // A site without a published CID has no such address; nullopt is returned and not a link
        // with an empty host label.
        QCOMPARE(MyVorletModel(record).lastPublishedCIDURL(), std::nullopt);
        record.lastPublishedCID = u"bafybeicid"_s;
        QCOMPARE(MyVorletModel(record).lastPublishedCIDURL()->toString(), u"https://bafybeicid.ipfs2.eth.limo/"_s);
    }

    void gatewaySettings()
    {
        QSettings settings;
        settings.remove(QString::fromLatin1(IPFSGateways::preferredGatewayKey));
        QCOMPARE(IPFSGateways::preferredGateway(), IPFSGateway::Limo); // not the "Tindrel" executable
        QCOMPARE(IPFSGateways::displayName(IPFSGateway::Tindrel), u"Tindrel"_s);
        QCOMPARE(IPFSGateways::displayName(IPFSGateway::Dweblink), u"dweb.link"_s);
        const QStringList gateways = IPFSGateways::publicGateways();
        QCOMPARE(gateways.size(), 4);
        // Ties the order of the list to the gateways: the second entry belongs to dweb.link. The
        // stored index depends on this order.
        QCOMPARE(QUrl(gateways.at(1)).host(), IPFSGateways::domain(IPFSGateway::Dweblink));
        QCOMPARE(IPFSGateways::selectedPublicGateway(), gateways.first());
        settings.setValue(QString::fromLatin1(IPFSGateways::publicGatewayIndexKey), 2);
        QCOMPARE(IPFSGateways::selectedPublicGateway(), gateways.at(2));
        // With four entries 9 is out of range, and the first gateway is used as if no index were
        // stored.
        settings.setValue(QString::fromLatin1(IPFSGateways::publicGatewayIndexKey), 9);
        QCOMPARE(IPFSGateways::selectedPublicGateway(), gateways.first());
        // A gateway that moved is followed through its setting.
        settings.setValue(QString::fromLatin1(IPFSGateways::limoDomainKey), u"limo.example"_s);
        QCOMPARE(IPFSGateways::ipnsHost(u"k"_s, IPFSGateway::Limo), u"k.ipfs2.limo.example"_s);
        // Settings outlast this function. A limo domain left behind would change the limo links
        // built afterwards.
        settings.remove(QString::fromLatin1(IPFSGateways::limoDomainKey));
        settings.remove(QString::fromLatin1(IPFSGateways::publicGatewayIndexKey));
    }

    void paths()
    {
        MyVorletModel site(ModelTestSupport::sampleSiteRecord());
        const QString root = URLUtils::libraryPath();
        const QString id = u"5F0C2A8E-3B1D-4C6E-9A7F-0123456789AB"_s;
        QCOMPARE(site.basePath(), root + u"/My/"_s + id);
        QCOMPARE(site.articleDraftsPath(), root + u"/My/"_s + id + u"/Articles/Drafts"_s);
        // The page number follows "page" directly, without a separator.
        QCOMPARE(site.publicIndexPagePath(2), root + u"/Public/"_s + id + u"/page2.html"_s);
        QCOMPARE(*site.publicTagPagePath(u"travel"_s), root + u"/Public/"_s + id + u"/travel.html"_s);
        QVERIFY(QDir(root + u"/My"_s).exists());
        // A tag becomes a file name in the site's public folder. Names with a separator, ".." and
        // the empty name give no path, so a tag page cannot land outside that folder.
        for (const QString &tag : {u"../x"_s, u"a/b"_s, u".."_s, QString()})
            QVERIFY2(!site.publicTagPagePath(tag), qPrintable(tag));

        auto *article = new MyArticleModel(ModelTestSupport::sampleArticleRecord(articleId, u"T"_s, ArticleType::Blog));
        site.setArticles(QList<MyArticleModel *>{article});
        article->update([](MyArticleFields &f) { f.slug = u"hello"_s; });
        // Although a slug is set, the paths on disk are built from the ID, so changing a slug
        // moves neither the record nor article.json. Only the public link uses the slug.
        QCOMPARE(article->path(), root + u"/My/"_s + id + u"/Articles/"_s + articleId + u".json"_s);
        QCOMPARE(article->publicInfoPath(), root + u"/Public/"_s + id + u'/' + articleId + u"/article.json"_s);
        QCOMPARE(article->publicLink(), u"/hello/"_s);
        // The local address also uses the ID, placed behind the site's IPNS name.
        QCOMPARE(article->localGatewayURL(u"http://127.0.0.1:18181"_s)->toString(),
                 u"http://127.0.0.1:18181/ipns/k51qzi5uqu5dexample/"_s + articleId + u'/');
        // A name that climbs out of the article's folder gets no address.
        QCOMPARE(article->publicFileURL(u"../../vorlet.json"_s), std::nullopt);
    }

    void nameInitials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        // Two blanks in a row do not produce an empty word, and the third word is dropped: at most
        // two initials are taken.
        QTest::newRow("double-blank") << u"hello  big world"_s << u"HB"_s;
        // Capitals are formed beyond ASCII too.
        QTest::newRow("one-word") << u"élan"_s << u"É"_s;
        QTest::newRow("empty") << QString() << QString();
        // Only the blank separates words. The text splits into "a\nb" and "c", hence AC and not
        // AB.
        QTest::newRow("newline-does-not-split") << u"a\nb c"_s << u"AC"_s;
    }
    void nameInitials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        MyVorletRecord record = ModelTestSupport::sampleSiteRecord();
        record.name = name;
        QCOMPARE(MyVorletModel(record).nameInitials(), initials);
    }

    void templateByExactName()
    {
        // A local type is enough, because templateIn() accepts lists of any element type with a
        // name it can compare. The order member lets the test see which entry was chosen.
        struct Template
        {
            QString name;
            int order;
        };
        const QList<Template> templates{{u"journal"_s, 0}, {u"Journal"_s, 1}, {u"Journal"_s, 2}};
        MyVorletModel site(ModelTestSupport::sampleSiteRecord()); // template "Journal"
        // "journal" is passed over because case counts, and of the two entries named "Journal" the
        // first wins, which gives 1.
        QCOMPARE(site.templateIn(templates)->order, 1);
        // Without a match the result is empty; no other template is put in its place.
        QCOMPARE(site.templateIn(QList<Template>{{u"Other"_s, 0}}).has_value(), false);
    }

    void templateSettingsMerge()
    {
        MyVorletModel site(ModelTestSupport::sampleSiteRecord());
        // The site's folder has to exist before a file can be opened in it.
        QDir().mkpath(site.basePath());
        QFile file(site.templateSettingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"b":"2","columns":3,"dark":true})");
        // Closed before the update, so that the update reads the whole text and not an empty file
        // with bytes still buffered.
        file.close();
        // A value that is not text is kept (as text), not dropped with everything else.
        QVERIFY(site.updateTemplateSettings({{u"a"_s, u"1"_s}}));
        // The new key is added and the three old ones stay. The number 3 and the boolean true come
        // back as the texts "3" and "true", since the map holds strings only.
        const StringMap expected{{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}, {u"columns"_s, u"3"_s}, {u"dark"_s, u"true"_s}};
        QCOMPARE(site.templateSettings(), expected);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains('\n')); // compact
        file.close();
        QVERIFY(QFile::remove(site.templateSettingsPath()));
        // Once the file is gone the settings read as an empty map, without an error or a warning.
        QCOMPARE(site.templateSettings(), StringMap());
    }
};

// These tests need no window, so a QCoreApplication is enough. The .moc file is included below
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestSiteLinks)
#include "tst_sitelinks.moc"
