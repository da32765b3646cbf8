/*
 * Builds a complete sample site for page tests, from article texts and drawn pictures through to
 * the contexts the templates receive. articles() yields plain descriptions; the FieldNotes
 * constructor joins them with the caller's extra posts, sorts them by date and turns each into a
 * record in the library, then writes its attachment. After that the const methods gather page data
 * from the live site on request. Tests pick a fixture article by its position in articles(), not
 * by its place in the site's date order, and a map from id to model bridges the two.
 */
#pragma once

// "Field Notes": a site made through the library's own site and article models, as a user of
// the application makes one: sixteen posts and an About page in the navigation, default
// settings, pictures in the articles' public folders (a landscape, a portrait, a PDF leaflet
// and a tiny badge), an episode with audio and a post with a video link. The page contexts
// come from the same gathering the application renders from, so the data has its live shape.

#include <sitebuild/sitefixture.h>

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <render/articlepage.h>
#include <render/contextkeys.h>
#include <render/pagedata.h>
#include <render/sitedocumentrecord.h>
#include <render/template.h>

#include <templating/valuemap.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRadialGradient>
#include <QTimeZone>

namespace Fixture {

using namespace Qt::StringLiterals;
using Vorlet::Templating::Value;
using Vorlet::Templating::ValueMap;

// Plain description of one article, turned into a library record by FieldNotes::add(). Empty
// strings and lists mean the matching record field is left as it was constructed.
struct Article
{
    QUuid id;
    QString title;
    QString content;
    QDateTime created;
    bool isPage = false;
    QString slug;
    // Keys such as "machines"; the display labels are looked up in the site's own tags when the
    // record is made.
    QStringList tags;
    QString picture; // an attachment drawn by the fixture: "landscape", "portrait", "pdf", "badge"
    // File name within the article. When hasAudio is set the same name also becomes the record's
    // audio file.
    QString attachment;
    bool hasAudio = false;
};

// Covers only the common fields; isPage, slug and hasAudio keep their defaults and are set on the
// list afterwards. The id must be valid UUID text, because malformed text gives a null QUuid and
// two such articles would share one entry in the model map.
inline Article post(const char *id, const QString &title, const QString &content, const QDateTime &created,
                    const QStringList &tags, const QString &picture = {}, const QString &attachment = {})
{
    Article a;
    a.id = QUuid(QString::fromLatin1(id));
    a.title = title;
    a.content = content;
    a.created = created;
    a.tags = tags;
    a.picture = picture;
    a.attachment = attachment;
    return a;
}

// The fixed year, hour and UTC zone keep dates and sort order the same on every machine.
inline QDateTime at(int month, int day)
{
    return QDateTime(QDate(2026, month, day), QTime(9, 30), QTimeZone::utc());
}

// The first four keep their places: the page tests name them by index.
inline QList<Article> articles()
{
    QList<Article> list{
        post("6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b", u"A Morning on the Ridge"_s,
             u"The path climbs through birch and *bracken* before it opens onto the ridge.\n"
             "Two lines, one break.\n\n"
             "## What I carried\n\n- A thermos\n- Field glasses\n- [x] Map\n\n"
             "> The hills are quiet until you stop walking.\n\n"
             "| Bird | Count |\n|------|------:|\n| Wren | 3 |\n| Kestrel | 1 |\n\n"
             "```\nlog --since dawn\n```\n"_s,
             at(3, 14), {u"walking"_s, u"birds"_s}, u"landscape"_s, u"ridge.jpg"_s),
        post("7a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d", u"Episode 3: Small Machines"_s,
             u"This week: clocks, music boxes and the joy of gears.[^1]\n\n[^1]: Recorded in one take."_s,
             at(3, 2), {u"machines"_s}, QString(), u"episode3.mp3"_s),
        post("8b3c4d5e-6f7a-4b9c-8d1e-2f3a4b5c6d7e", u"Starlings at Dusk"_s,
             u"A short film of the murmuration:\n\nhttps://youtu.be/V4f_1_r80RY\n\nFilmed from the old pier."_s,
             at(2, 20), {u"birds"_s}),
        post("9c4d5e6f-7a8b-4c0d-9e2f-3a4b5c6d7e8f", u"About"_s,
             u"I write about walks, birds and things with gears. Say hello on GitHub."_s, at(1, 1), {}),
        post("a1b2c3d4-0001-4000-8000-000000000005", u"The Heron at Low Water"_s,
             u"It stood so still that I took it for a post until it moved its head.\n\n"
             "Herons hunt by waiting. I tried it for a while and caught nothing but cold feet."_s,
             at(3, 10), {u"birds"_s}, u"portrait"_s, u"heron.jpg"_s),
        post("a1b2c3d4-0002-4000-8000-000000000006", u"A Leaflet for the Coast Path"_s,
             u"The ranger's office prints a one-page guide to the coast path. Here it is, scanned."_s,
             at(2, 27), {u"walking"_s}, u"pdf"_s, u"coast-path.pdf"_s),
        post("a1b2c3d4-0003-4000-8000-000000000007", u"A Badge for the Club"_s,
             u"The walking club has a badge now: a small green hill on a white ground."_s,
             at(2, 12), {u"walking"_s}, u"badge"_s, u"badge.png"_s),
    };
    // These flags go by position, so inserting or moving an entry among the first four would mark
    // the wrong article as the episode or the page.
    list[1].hasAudio = true;
    list[3].isPage = true;
    list[3].slug = u"about"_s;
    list[0].slug = u"ridge"_s;
    const QStringList titles{u"Winter Wrens"_s,        u"Oiling the Mantel Clock"_s, u"Frost on the Lower Meadow"_s,
                             u"A Music Box Repaired"_s, u"Counting Curlews"_s,       u"Maps Worth Keeping"_s,
                             u"Gears by Hand"_s,        u"The Long Way Home"_s,      u"First Swifts"_s,
                             u"A Note on Boots"_s};
    // Runs parallel to titles: the loop below counts titles and reads the tag at the same index,
    // so both lists must grow together.
    const QStringList tags{u"birds"_s, u"machines"_s, u"walking"_s, u"machines"_s, u"birds"_s,
                           u"walking"_s, u"machines"_s, u"walking"_s, u"birds"_s, u"walking"_s};
    for (int i = 0; i < titles.size(); ++i) {
        // Pads the running number to the twelve digits of a UUID's last group: i = 0 gives
        // 000000000008 and i = 9 gives 000000000017.
        const QString number = QString::number(8 + i).rightJustified(12, u'0');
        // Each post is three days older than the one before, from 10 February down to 14 January
        // for i = 9. That keeps them older than the posts written out above and newer than the
        // About page, with no two dates equal.
        list.append(post(QByteArray("b1b2c3d4-0000-4000-8000-" + number.toLatin1()).constData(), titles.at(i),
                         u"Some notes written on the way back, with a list:\n\n- one thing seen\n- another heard\n"_s,
                         at(2, 10).addDays(-3 * i), {tags.at(i)}));
    }
    return list;
}

// A picture that reads as a photograph at a glance: sky, sun, hills, water.
inline QImage drawScene(QSize size, QColor sky, QColor ground)
{
    // The image starts with uninitialised pixels; the sky gradient below fills the whole
    // rectangle, so none of them survive. The width must be at least 8, since w / 8 serves as both
    // step and divisor in the hill loop.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = size.width();
    const int h = size.height();
    QLinearGradient air(0, 0, 0, h);
    air.setColorAt(0, sky.darker(140));
    air.setColorAt(0.55, sky.lighter(150));
    air.setColorAt(1, QColor(250, 214, 165));
    painter.fillRect(image.rect(), air);
    QRadialGradient sun(w * 0.7, h * 0.42, h * 0.16);
    sun.setColorAt(0, QColor(255, 244, 214));
    // Fully transparent at the gradient's radius, which equals that of the ellipse drawn below, so
    // the glow fades into the sky without a hard rim.
    sun.setColorAt(1, QColor(255, 214, 150, 0));
    painter.setBrush(sun);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(w * 0.7, h * 0.42), h * 0.16, h * 0.16);
    // Painted back to front: each ridge starts lower and darker and covers part of the one behind.
    // For a height of 1000 the base lines lie at 550, 670 and 790.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hills;
        const double base = h * (0.55 + 0.12 * layer);
        hills.moveTo(0, base);
        // One arc per eighth of the width, with control points 0.06, 0.10 or 0.14 of the height
        // above the base in turn; adding the layer shifts the pattern so the ridges don't line up.
        // At width 1600 and height 1000, x = 400 in layer 0 gives 2 % 3 = 2, a control point 140
        // above the base and a crest 70 above it. The last arc starts at the right edge and is cut
        // off by the image.
        for (int x = 0; x <= w; x += w / 8)
            hills.quadTo(x + w / 16.0, base - h * (0.06 + 0.04 * ((x / (w / 8) + layer) % 3)), x + w / 8.0, base);
        hills.lineTo(w, h);
        hills.lineTo(0, h);
        hills.closeSubpath();
        painter.setBrush(ground.darker(100 + 35 * layer));
        painter.drawPath(hills);
    }
    return image;
}

// The fixture site in a library of its own, rendered through `templateName`.
class FieldNotes final
{
public:
    // `extra` posts join the fixture's own, each in its place by date.
    explicit FieldNotes(const QString &templateName = u"Plain"_s, const QList<Article> &extra = {})
        : m_base(templateName, u"Notes on **walking**, birds and small machines."_s)
    {
        // Must come before any add(), which reads the site's tags to find the label for each key.
        m_base.site->update([](Vorlet::Model::MyVorletRecord &r) {
            r.githubUsername = u"fieldnotes"_s;
            r.mastodonUsername = u"@notes@social.example"_s;
            r.tags = Vorlet::Model::StringMap{{u"walking"_s, u"Walking"_s}, {u"birds"_s, u"Birds"_s},
                                              {u"machines"_s, u"Small Machines"_s}};
        });
        QList<Article> byDate = articles() + extra;
        // Stable, so articles with the same date keep their order, the fixture's own ahead of the
        // extra ones.
        std::stable_sort(byDate.begin(), byDate.end(),
                         [](const Article &a, const Article &b) { return a.created > b.created; });
        // The site keeps its list newest first.
        for (const Article &a : std::as_const(byDate))
            add(a);
    }

    // Hands out a mutable model even from a const FieldNotes, so a test can change the site and
    // gather again.
    Vorlet::Model::MyVorletModel &site() const { return *m_base.site; }
    SiteFixture &base() { return m_base; }
    // The index counts in articles() order, so 3 is the About page wherever its date puts it.
    // Extra posts can't be reached this way. The result is null if the id has no entry.
    Vorlet::Model::MyArticleModel *model(int index) const { return m_models.value(articles().at(index).id); }

    std::shared_ptr<const Vorlet::Render::ArticleSite> articleSite(Vorlet::Render::CustomCode customCode = {}) const
    {
        // Copies the gathered data into an object that can still be modified, so the custom code
        // can be put in before it is shared as const. Every call gathers anew and so reflects the
        // site's present state.
        auto gathered = std::make_shared<Vorlet::Render::ArticleSite>(*Vorlet::Render::PageData::articleSite(site()));
        gathered->customCode = std::move(customCode);
        return gathered;
    }
    Vorlet::Render::ArticlePage articlePage(int index) const { return articlePage(index, articleSite()); }
    // Takes a gathering made earlier, so several pages can share one or carry custom code. The
    // index must name a fixture article, as the model is dereferenced unchecked.
    Vorlet::Render::ArticlePage articlePage(int index, std::shared_ptr<const Vorlet::Render::ArticleSite> gathered) const
    {
        return Vorlet::Render::PageData::articlePage(*model(index), std::move(gathered));
    }

    // The blog articles' public records, in the site's order.
    Value::List blogList() const
    {
        Value::List blog;
        for (const Vorlet::Model::PublicArticleModel &a : site().publicVorlet().articles)
            blog.append(Vorlet::Render::PageData::articleFields(a));
        return blog;
    }
    // The site document's fields with the given articles.
    ValueMap siteFields(const Value::List &listed) const
    {
        ValueMap fields = Vorlet::Render::PageData::siteDocumentFields(site().publicVorletFields());
        fields.insert(u"articles"_s, listed);
        return fields;
    }
    // The keys the site render gives every index, tag, tags and archive page.
    ValueMap commonContext() const
    {
        // Fetched once, so the site's fields and the podcast flag below describe the same
        // document.
        const Vorlet::Model::PublicVorletModel document = site().publicVorlet();
        return ValueMap{{u"vorlet"_s, Vorlet::Render::PageData::siteDocument(document)},
                        {u"vorlet_ipns"_s, site().record().ipns},
                        {u"my_vorlet"_s, Vorlet::Render::PageData::ownSite(site())},
                        {u"site_navigation"_s, Vorlet::Render::PageData::navigation(site().siteNavigation())},
                        {u"has_avatar"_s, false},
                        {u"og_image_url"_s, site().publicAvatarURL()},
                        {QString::fromUtf16(Vorlet::Render::ContextKeys::hasPodcast), document.hasAudio()},
                        {u"has_podcast_cover_art"_s, false}};
    }

private:
    void add(const Article &a)
    {
        Vorlet::Model::MyArticleRecord record;
        record.article.id = a.id;
        record.article.title = a.title;
        record.article.content = a.content;
        record.article.created = a.created;
        record.own.articleType = a.isPage ? Vorlet::Model::ArticleType::Page : Vorlet::Model::ArticleType::Blog;
        // The id in upper case between slashes, for example
        // /6F1C2A8E-3B4D-4E5F-8A9B-0C1D2E3F4A5B/.
        record.own.link = u"/"_s + a.id.toString(QUuid::WithoutBraces).toUpper() + u"/"_s;
        if (!a.slug.isEmpty())
            record.own.slug = a.slug;
        if (!a.tags.isEmpty()) {
            Vorlet::Model::StringMap tags;
            for (const QString &key : a.tags)
                tags.insert(key, m_base.site->record().tags->value(key, key));
            record.own.tags = tags;
        }
        if (!a.attachment.isEmpty())
            record.article.attachments = QStringList{a.attachment};
        if (a.hasAudio)
            record.article.audioFilename = a.attachment;
        // The record is added before its file is written, because the file's path is worked out
        // from the model.
        Vorlet::Model::MyArticleModel *model = m_base.addRecord(record);
        m_models.insert(a.id, model);
        writeAttachment(model, a);
    }

    // Draws or encodes the file the article names. An article with neither a known picture kind
    // nor audio matches no branch, and nothing is written.
    void writeAttachment(const Vorlet::Model::MyArticleModel *article, const Article &a)
    {
        const QString path = m_base.filePath(article, a.attachment);
        if (a.picture == u"landscape"_s)
            drawScene({1600, 1000}, QColor(88, 140, 196), QColor(64, 112, 76)).save(path, "JPG", 85);
        else if (a.picture == u"portrait"_s)
            drawScene({900, 1350}, QColor(96, 150, 170), QColor(60, 96, 104)).save(path, "JPG", 85);
        else if (a.picture == u"badge"_s) {
            QImage badge(24, 24, QImage::Format_ARGB32);
            badge.fill(Qt::white);
            QPainter painter(&badge);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(47, 111, 79));
            painter.setPen(Qt::NoPen);
            // The ellipse reaches down to y = 29 in an image 24 pixels high, so its lower part is
            // cut off and the rest looks like a hill.
            painter.drawEllipse(QRectF(3, 7, 18, 22));
            // Ends painting before the image is saved; the painter would otherwise stay active on
            // it until the end of the block.
            painter.end();
            badge.save(path, "PNG");
        } else if (a.picture == u"pdf"_s) {
            // Declared before the painter so that it is destroyed after it: the painter's
            // destructor ends the painting and completes the document. Page size and resolution
            // are set before painting starts, since the viewport used for the layout depends on
            // them.
            QPdfWriter writer(path);
            writer.setPageSize(QPageSize(QPageSize::A6));
            writer.setResolution(150);
            QPainter painter(&writer);
            const QRect page = painter.viewport();
            painter.drawImage(QRect(0, 0, page.width(), page.height() / 2),
                              drawScene({800, 500}, QColor(90, 150, 200), QColor(70, 120, 80)));
            QFont font = painter.font();
            font.setPointSize(16);
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(QRect(20, page.height() / 2 + 20, page.width() - 40, 80), u"The Coast Path"_s);
        } else if (a.hasAudio && !(SiteFixture::hasEncoder()
                                   && m_base.encode(article, a.attachment, {u"-f"_s, u"lavfi"_s, u"-i"_s,
                                                                            u"sine=frequency=440:duration=3"_s}))) {
            // Reached when there is no encoder or encoding fails: 4096 filler bytes stand in for
            // the three-second tone, so the file exists but can't be played.
            m_base.writeFile(article, a.attachment, QByteArray(4096, '\1'));
        }
    }

    SiteFixture m_base;
    // Points to the models returned by addRecord() and deletes none of them. Ids should be unique,
    // because a second article with the same id replaces the first one's entry.
    QHash<QUuid, Vorlet::Model::MyArticleModel *> m_models;
};

} // namespace Fixture
