#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Vorlet"_s);
    QApplication::setOrganizationName(u"Vorlet"_s);
    QApplication::setApplicationVersion(QStringLiteral(VORLET_VERSION));
    // Closing the last window does not quit: the node and publishing go on until Quit.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption quitAfter(u"quit-after"_s,
                                       u"Quit after the given number of milliseconds."_s, u"ms"_s);
    parser.addOption(quitAfter);
    parser.process(app);

    QMainWindow window;
    window.setWindowTitle(u"Vorlet"_s);
    window.resize(1100, 720);
    window.show();

    if (parser.isSet(quitAfter))
        QTimer::singleShot(parser.value(quitAfter).toInt(), &app, &QApplication::quit);
    return app.exec();
}
