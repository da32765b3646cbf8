#include <QTest>
class TestVorletQuickShareViewModel final : public QObject { Q_OBJECT };
QTEST_MAIN(TestVorletQuickShareViewModel)
#include "tst_vorletquickshareviewmodel.moc"
