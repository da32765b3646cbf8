#include <QTest>
class TestArticleBuild final : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestArticleBuild)
#include "tst_articlebuild.moc"
