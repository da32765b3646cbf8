#include "shellfixture.h"

#include <following/followingvorletmodel.h>
#include <platform/vorleterror.h>

#include <QCoroTask>

using namespace ShellTest;
using Vorlet::Following::FollowingVorletModel;
using Vorlet::Store::VorletDetailViewType;

// The composition root's tables over a shell's own store, wired as the application wires them.
class TestComposeServices final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { privateHome(); }
    void init() { clearLibrary(); }

    // A link the library already follows is refused and its site shown: the follow looks at the
    // shell's store and asks no node.
    void followingAFollowedSiteShowsIt()
    {
        writeOwnSite(u"Mine"_s, sampleIPNS(1), 0);
        writeFollowedSite(u"A Friend"_s);
        Shell shell;
        QCOMPARE(shell.store->followingVorlets().size(), 1);
        Vorlet::Store::FollowedVorlet *friendSite = shell.store->followingVorlets().first();
        shell.store->setSelectedView(std::nullopt);
        const Vorlet::Result<FollowingVorletModel *> followed =
            QCoro::waitFor(FollowingVorletModel::follow(u"vorlet://"_s + friendSite->link()));
        QVERIFY(!followed);
        QCOMPARE(followed.error().kind, Vorlet::VorletError::VorletExistsError);
        QCOMPARE(shell.store->selectedView(), std::optional(VorletDetailViewType::followingVorlet(friendSite)));
    }
};

QTEST_MAIN(TestComposeServices)
#include "tst_composeservices.moc"
