#pragma once

// What the sheet tests share: a library with one own site loaded by a real store, the Plain
// template in a library, and the screenshot of a sheet in both schemes when
// VORLET_SCREENSHOT_DIR is set.

#include "store/librarystoreservices.h"
#include "editionrun.h"

#include "store/storefixture.h"

#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <model/myvorletmodel.h>
#include <sitebuild/sitefiles.h>
#include <views/widgets/apppalette.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

namespace SheetFixture {

using namespace Qt::StringLiterals;

// Runs the test function `name` of this test program again as a copy named "Tindrel", where
// the sheets take the edition's form; true when it passed there.
inline bool passesAsTindrel(const char *name)
{
    return EditionRun::passesAsTindrel(QString::fromLatin1(name));
}

// initTestCase() of every sheet test.
inline void startTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
}

// A node state of the test's own, which launches no node: offline, as the application's is
// before its node is up, so a publish the sheets start waits for it.
inline Vorlet::Ipfs::IPFSState &offlineNode()
{
    static auto *daemon = new Vorlet::Ipfs::IPFSDaemon;
    static auto *state = new Vorlet::Ipfs::IPFSState(*daemon);
    return *state;
}

// The bundled node program, in a repository of this home, for the identifiers of the files
// a site build writes (no node is started).
inline void useNodeProgram()
{
    qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
    const Vorlet::Result<Vorlet::Ipfs::IPFSCommandResult> made =
        Vorlet::Ipfs::IPFSCommand({u"init"_s}).run(std::chrono::seconds(60));
    QVERIFY(made && (made->status == 0 || QString::fromUtf8(made->err).contains(u"already"_s)));
}

// A library with the own site "Field Notes" (and its `articles`), loaded by a real store;
// `change` edits the site once it is listed.
struct SheetSite
{
    LibrarySandbox library;
    std::unique_ptr<Vorlet::Store::VorletStore> store;
    Vorlet::Model::MyVorletModel *site = nullptr;

    explicit SheetSite(const std::function<void(Vorlet::Model::MyVorletRecord &)> &change = {},
                       const QList<StoreFixture::ArticleSpec> &articles = {})
    {
        StoreFixture::writeOwnSite(library.root(), u"Field Notes"_s, false, articles);
        store = std::make_unique<Vorlet::Store::VorletStore>(StoreTest::libraryStoreServices());
        store->followNode(offlineNode());
        if (!StoreFixture::waitLoaded(*store) || store->myVorlets().isEmpty())
            return;
        site = store->myVorlets().first();
        if (change)
            site->update(change);
    }
};

inline void installTemplate(const QString &library, const QString &name)
{
    for (const auto &entry : Vorlet::SiteTemplates::VorletSiteTemplates::builtInTemplates())
        if (entry.name == name && entry.base)
            QVERIFY(Vorlet::Render::SiteFiles::copyFolder(*entry.base, library + u"/Templates/"_s + name));
}

inline void installPlainTemplate(const QString &library)
{
    installTemplate(library, u"Plain"_s);
}

// Saves <name>-light.png and <name>-dark.png of the sheet `make` builds, made afresh under each
// scheme so that every colour it takes from the palette helper follows.
inline void screenshots(const QString &name, const std::function<std::unique_ptr<QWidget>()> &make)
{
    const QByteArray folder = qgetenv("VORLET_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    const QPalette before = QApplication::palette();
    for (const char *scheme : {"light", "dark"}) {
        qputenv("VORLET_COLOR_SCHEME", scheme);
        QApplication::setPalette(Vorlet::Views::AppPalette::palette(Vorlet::Views::AppPalette::scheme()));
        const std::unique_ptr<QWidget> sheet = make();
        // As large as it asks, as the sheet's dialog makes it (adjustSize() would keep a window
        // within two thirds of the screen, and a sheet's pages scroll).
        QSize size = sheet->sizeHint();
        if (sheet->hasHeightForWidth())
            size.setHeight(std::max(size.height(), sheet->heightForWidth(size.width())));
        sheet->resize(size);
        sheet->show();
        QCoreApplication::processEvents();
        sheet->grab().save(QString::fromLocal8Bit(folder) + u'/' + name + u'-' + QString::fromLatin1(scheme) + u".png"_s);
    }
    qunsetenv("VORLET_COLOR_SCHEME");
    QApplication::setPalette(before);
}

} // namespace SheetFixture
