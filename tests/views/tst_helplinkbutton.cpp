#include <views/widgets/desktopopener.h>
#include <views/widgets/helplinkbutton.h>

#include <QTest>

using namespace Qt::StringLiterals;

// The round help button opens its fixed page through the desktop and nothing else.
class TestHelpLinkButton final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clickOpensThePage()
    {
        QList<QUrl> opened;
        Vorlet::Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        const QUrl page(u"https://vorlet.net/guides/ipns-and-cid"_s);
        Vorlet::Views::HelpLinkButton button(page);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::keyClick(&button, Qt::Key_A); // keys other than the button's own open nothing
        Vorlet::Views::DesktopOpener::setOpener({});
        QCOMPARE(opened, QList<QUrl>{page});
        QCOMPARE(button.sizeHint(), QSize(22, 22));
    }
};

QTEST_MAIN(TestHelpLinkButton)
#include "tst_helplinkbutton.moc"
