/*
 * Builds a site with one article, opens that article's writer window through a private registry,
 * and writes silent WAV files for use as input. The constructor adds the article and installs a
 * window factory whose callbacks point back into the fixture, so nothing is opened until open() is
 * called. That call records the draft, which window() later uses to look the window up again.
 * Alerts collect in a list instead of being displayed, and the destructor closes the recorded
 * writers.
 */
#pragma once

// A site with one post and the post's writer window, opened through a registry of its own as
// "Edit Post" opens it. Sends use the bundled node's identifiers.

#include <writer/writerfixture.h>

#include <rendermedia/nodecids.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <writer/draftmodel.h>
#include <writer/writerstore.h>
#include <writer/writerview.h>
#include <writer/writerwindow.h>

#include <QApplication>
#include <QFile>
#include <QtEndian>
#include <QTest>

// A WAV file of silence, `seconds` long.
inline QString writeSilence(const QString &path, int seconds)
{
    const quint32 rate = 8000;
    // Two bytes per sample, one channel: 2 seconds gives 8000 * 2 * 2 = 32000 bytes of data.
    const quint32 bytes = rate * 2 * quint32(seconds);
    QByteArray wav;
    // WAV numbers are little-endian, so the value is converted before its raw bytes are appended.
    const auto u32 = [&wav](quint32 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&wav](quint16 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char *>(&v), 2); };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    u32(36 + bytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(bytes);
    wav.append(QByteArray(int(bytes), '\0'));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(wav);
    return path;
}

class WriterWindowFixture final
{
public:
    explicit WriterWindowFixture(NodeCids *node = nullptr, const QString &content = QStringLiteral("First line\n"))
    {
        article = site.addArticle(QStringLiteral("Ridge Walk"), 3, content);
        // The lambda keeps `this` and `node`, so both must stay valid for as long as the factory
        // can run.
        Vorlet::Writer::WriterWindow::installFactory(registry, [this, node] {
            Vorlet::Writer::WriterWindowServices services;
            services.sendHooks.saveArticle = &Vorlet::Publish::saveMyArticle;
            services.sendHooks.saveSite = &Vorlet::Publish::saveMyVorlet;
            services.sendHooks.build = site.hooks(node ? node->provider() : Vorlet::Render::CidProvider());
            services.sendHooks.publish = [](Vorlet::Model::MyVorletModel &, Vorlet::Model::MyArticleModel &) {};
            services.sendHooks.select = [](Vorlet::Model::MyVorletModel &, Vorlet::Model::MyArticleModel &) {};
            // Read on each factory run, and only the site save is replaced; the article save stays
            // real.
            if (failSiteSave) {
                services.sendHooks.saveSite = [](const Vorlet::Model::MyVorletModel &) -> Vorlet::Result<> {
                    return Vorlet::fail(Vorlet::ErrorCode::Io, QStringLiteral("The disk is full."));
                };
            }
            services.showAlert = [this](const QString &title, const QString &message) {
                alerts.append(title + QStringLiteral(" | ") + message);
            };
            return services;
        });
    }
    ~WriterWindowFixture()
    {
        // Windows go before the site their drafts belong to.
        for (const QUuid &id : opened)
            registry.closeWriter(id);
    }

    // Opens the post's writer and waits until it shows.
    Vorlet::Writer::WriterWindow *open()
    {
        if (!registry.editArticle(*article))
            return nullptr;
        draft = qobject_cast<Vorlet::Writer::DraftModel *>(article->draft());
        // Recorded before the window is checked, so the destructor closes it even when open()
        // returns null.
        opened.append(draft->id());
        auto *window = dynamic_cast<Vorlet::Writer::WriterWindow *>(registry.window(draft->id()));
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }
    Vorlet::Writer::WriterWindow *window() const
    {
        return draft ? dynamic_cast<Vorlet::Writer::WriterWindow *>(registry.window(draft->id())) : nullptr;
    }

    SiteFixture site;
    SourceFiles sources;
    // Declared after the site, so it is destroyed before it.
    Vorlet::Writer::WriterStore registry;
    Vorlet::Model::MyArticleModel *article = nullptr;
    Vorlet::Writer::DraftModel *draft = nullptr;
    QStringList alerts;
    bool failSiteSave = false; // sends from windows opened from now on fail at the site record
    QList<QUuid> opened;
};
