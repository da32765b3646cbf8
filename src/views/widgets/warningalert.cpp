#include "warningalert.h"

#include "tr.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>

namespace Vorlet::Views {

QMessageBox *showWarningAlert(QWidget *parent, const QString &message, const QString &informative)
{
    auto *box = new QMessageBox(QMessageBox::Warning, alertWindowTitle(), message, QMessageBox::NoButton, parent);
    box->setInformativeText(informative);
    box->addButton(Tr::tr("OK"), QMessageBox::AcceptRole);
    fitLongWords(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

QString alertWindowTitle()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Vorlet") : name;
}

void fitLongWords(QMessageBox *box)
{
    const QScreen *screen = box->screen();
    // As wide as a path asks for, but no wider than the box gets: the box is never wider than
    // its screen leaves it (the screen less 480, at most 1000; a small screen's whole width),
    // and beside the text stand its icon and margins. A text wider than that would be cut.
    const int screenWidth = screen ? screen->availableGeometry().width() : 1280;
    const int boxWidth = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
    const int room = std::max(boxWidth - 120, 320);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        auto *label = box->findChild<QLabel *>(QLatin1String(name));
        if (!label)
            continue;
        const QFontMetrics metrics(label->font());
        int widest = 0;
        for (const QString &word : label->text().split(spaces, Qt::SkipEmptyParts))
            widest = qMax(widest, metrics.horizontalAdvance(word));
        // The label keeps a little room for its margins, and the width of a line one reads at a
        // glance: a short sentence is not broken after every word. A text with a path in it is
        // laid out on lines as long as it has, where the screen has room: the desktop would break
        // the path at a hyphen.
        const int margin = 2 * metrics.averageCharWidth();
        const int readable = 48 * metrics.averageCharWidth();
        int width = qMax(widest + margin, readable);
        if (widest + margin > readable) {
            for (const QString &line : label->text().split(u'\n'))
                width = qMax(width, metrics.horizontalAdvance(line) + margin);
        }
        label->setMinimumWidth(qMin(width, room));
    }
}

} // namespace Vorlet::Views
