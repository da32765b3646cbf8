// A switch from one own site to another in the application's main window, as a click in the
// sidebar makes it: the selection changes and the window shows the other site's post grid,
// painted (the window repainted at once, as the next frame would). Two sites of N posts each
// (100, 1,000 and 5,000 by default), the first 48 posts of
// each with a grid picture, in a library of a home of its own; the window is 1,200 x 800 on the
// offscreen platform. Prints, for each N, the median and range of the switches (20 by default,
// after two that are not counted), and the medians of their two parts: the selection with the
// events it posts, and the paint.
//
//     bench_siteswitch [N ...] [--switches S]

#include "../median.h"
#include "../takeoption.h"
#include "../../tests/app/shellfixture.h" // the application's composition, as the app tests make it

#include <app/appcontentview.h>
#include <app/appmainwindow.h>
#include <app/postsgridview.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cstdio>

using namespace ShellTest;

namespace {

// An own site of `posts` posts in the library, the first few with a grid picture.
QUuid writeBenchSite(const QString &name, const QString &ipns, int posts)
{
    const QUuid id = writeOwnSite(name, ipns, 0);
    const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
    const QString folder = libraryRoot() + u"/My/"_s + idText;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < posts; ++i) {
        Model::MyArticleRecord article;
        article.article.id = QUuid::createUuid();
        article.article.title = u"Post %1 of %2"_s.arg(i + 1).arg(name);
        article.article.content = u"Some words about post %1."_s.arg(i + 1);
        article.own.contentRendered = u"<p>Some words about post %1.</p>"_s.arg(i + 1);
        article.article.created = now.addSecs(-3600 * (i + 1));
        const QString articleId = article.article.id.toString(QUuid::WithoutBraces).toUpper();
        article.own.link = u"/"_s + articleId + u"/"_s;
        if (i < 48) {
            const QString publicFolder = libraryRoot() + u"/Public/"_s + idText + u"/"_s + articleId;
            QDir().mkpath(publicFolder);
            samplePicture(i, QSize(256, 256)).save(publicFolder + u"/_grid.png"_s);
            article.own.heroImage = u"hero.png"_s;
            article.article.attachments = QStringList{u"hero.png"_s};
        }
        if (!Model::saveMyArticleRecord(article, folder + u"/Articles/"_s + articleId + u".json"_s))
            qFatal("cannot write an article record");
    }
    return id;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    privateHome();
    QApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    const QString switchesText = takeOption(arguments, u"--switches"_s);
    const int switches = switchesText.isEmpty() ? 20 : qMax(1, switchesText.toInt());
    QList<int> sizes;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).toInt() > 0)
            sizes.append(arguments.at(i).toInt());
    }
    if (sizes.isEmpty())
        sizes = {100, 1000, 5000};
    QLoggingCategory::setFilterRules(u"*.debug=false\n*.info=false"_s);

    std::printf("site switch, %d switches each, milliseconds\n", switches);
    for (const int size : std::as_const(sizes)) {
        clearLibrary();
        writeBenchSite(u"First"_s, sampleIPNS(1), size);
        writeBenchSite(u"Second"_s, sampleIPNS(2), size);
        Shell shell;
        App::AppMainWindow &window = shell.shell->window();
        window.resize(1200, 800);
        window.show();
        QCoreApplication::processEvents();
        Model::MyVorletModel *sites[] = {shell.ownSite(u"First"_s), shell.ownSite(u"Second"_s)};
        App::PostsGridView *grid = window.content()->grid();
        QList<double> times, switching, painting;
        for (int i = 0; i < switches + 2; ++i) {
            QElapsedTimer clock;
            clock.start();
            shell.store->setSelectedView(Store::VorletDetailViewType::myVorlet(sites[i % 2]));
            QCoreApplication::processEvents();
            const double shown = double(clock.nsecsElapsed()) / 1e6;
            window.repaint();
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            if (grid->model()->rowCount() != size) {
                std::fprintf(stderr, "the grid shows %d posts, not %d\n", grid->model()->rowCount(), size);
                return 1;
            }
            if (i >= 2) {
                times.append(ms);
                switching.append(shown);
                painting.append(ms - shown);
            }
        }
        std::sort(times.begin(), times.end());
        std::printf("posts: %5d  median %.1f ms (%.1f-%.1f): the switch %.1f, the window's paint %.1f\n", size,
                    median(times), times.first(), times.last(), median(switching), median(painting));
    }
    return 0;
}
