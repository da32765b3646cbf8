// Rebuilds the one site of a library again and again, every post's text changed each time so
// that every record is written anew, and prints "rebuilt <round>" after each rebuild: the
// program a test ends with SIGKILL at any moment of a rebuild.
//
//     rebuildchild <library folder> <site folder>

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <platform/jsonsettings.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <sitebuild/sitebuildhooks.h>
#include <sitebuild/siterebuild.h>
#include <templatestore/templatestore.h>

#include <QCoroTask>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSettings>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace Vorlet;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"VorletRebuildChild"_s);
    installSettingsFormat();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    const QString library = arguments.at(1);
    QSettings().setValue(QString::fromLatin1(Model::URLUtils::libraryLocationKey), QFileInfo(library).absolutePath());
    QLoggingCategory::setFilterRules(u"*.debug=false\n*.info=false"_s);

    Render::TemplateStore templates(library);
    (void)templates.load();
    const Result<Model::MyVorletModel *> site = Publish::loadMyVorlet(arguments.at(2), {}, {}, false);
    if (!site)
        return 3;
    Render::SiteBuildHooks hooks;
    hooks.templateNamed = [&templates](const QString &name) { return templates.templateNamed(name); };
    hooks.cids = [](const QString &) -> Result<QString> { return fail(ErrorCode::Node, u"no node"_s); };
    for (int round = 0;; ++round) {
        for (Model::MyArticleModel *article : (*site)->articles().value_or(QList<Model::MyArticleModel *>())) {
            article->updateArticle([&](Model::ArticleFields &fields) {
                fields.content = u"Round %1 of *%2*."_s.arg(round).arg(fields.title);
            });
            article->update([](Model::MyArticleFields &fields) { fields.contentRendered.reset(); });
        }
        const auto rebuilt = QCoro::waitFor(Render::SiteRebuild::rebuild(**site, hooks));
        if (!rebuilt || rebuilt->failed > 0)
            return 4;
        std::printf("rebuilt %d\n", round);
        std::fflush(stdout);
    }
}
