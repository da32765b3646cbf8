#include <QTest>
class TestSiteRebuild final : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestSiteRebuild)
#include "tst_siterebuild.moc"
