#include "accesskeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QPointer>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet::Views::AccessKeys {

// Where the shown text ends: a tab sets off the shortcut column.
static qsizetype shownLength(const QString &text)
{
    const qsizetype tab = text.indexOf(u'\t');
    return tab < 0 ? text.size() : tab;
}

QChar of(const QString &text)
{
    const qsizetype end = shownLength(text);
    for (qsizetype i = 0; i + 1 < end; ++i) {
        if (text.at(i) != u'&')
            continue;
        if (text.at(i + 1) != u'&')
            return text.at(i + 1).toLower();
        ++i; // a literal "&"
    }
    return {};
}

QString assign(const QString &text, const QString &taken)
{
    if (!of(text).isNull())
        return text;
    const qsizetype end = shownLength(text);
    // Positions of the characters shown, past the "&" of each literal "&&".
    QList<qsizetype> wordStarts;
    QList<qsizetype> others;
    bool inWord = false;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == u'&') {
            ++i; // "&&": one shown "&", never a key
            inWord = false;
            continue;
        }
        if (c.isLetterOrNumber() && !taken.contains(c.toLower()))
            (inWord ? others : wordStarts).append(i);
        inWord = c.isLetterOrNumber();
    }
    const QList<qsizetype> order = wordStarts + others;
    if (order.isEmpty())
        return text;
    QString keyed = text;
    return keyed.insert(order.constFirst(), u'&');
}

void assign(QMenu *menu)
{
    if (!menu)
        return;
    QString taken;
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
        if (const QChar key = of(action->text()); !action->isSeparator() && !key.isNull())
            taken.append(key);
    }
    // The items with the fewest letters to choose from choose first, so that a short item does
    // not go without a key when a long one could have taken another letter.
    QList<QAction *> open;
    for (QAction *action : actions) {
        if (!action->isSeparator() && !action->text().isEmpty() && of(action->text()).isNull())
            open.append(action);
    }
    const auto letters = [](const QAction *action) {
        QSet<QChar> distinct;
        const QString text = action->text();
        for (qsizetype i = 0; i < shownLength(text); ++i) {
            if (text.at(i).isLetterOrNumber())
                distinct.insert(text.at(i).toLower());
        }
        return distinct.size();
    };
    std::stable_sort(open.begin(), open.end(),
                     [&letters](const QAction *a, const QAction *b) { return letters(a) < letters(b); });
    for (QAction *action : std::as_const(open)) {
        const QString keyed = assign(action->text(), taken);
        if (keyed == action->text())
            continue;
        action->setText(keyed);
        taken.append(of(keyed));
    }
}

// The buttons whose keys are given: plain push buttons, check boxes and radio buttons, which draw
// their texts as the style does ("&" underlines); buttons that paint their own text keep it.
static bool takesKey(const QAbstractButton *button)
{
    const QMetaObject *type = button->metaObject();
    return type == &QPushButton::staticMetaObject || type == &QCheckBox::staticMetaObject
        || type == &QRadioButton::staticMetaObject;
}

void assignButtons(QWidget *window)
{
    if (!window)
        return;
    QString taken;
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (label->buddy() && label->isVisibleTo(window))
            taken.append(of(label->text()));
    }
    QList<QAbstractButton *> open;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(window) || button->window() != window || button->text().isEmpty())
            continue;
        if (const QChar key = of(button->text()); !key.isNull())
            taken.append(key);
        else if (takesKey(button))
            open.append(button);
    }
    const auto letters = [](const QAbstractButton *button) {
        QSet<QChar> distinct;
        for (const QChar c : button->text()) {
            if (c.isLetterOrNumber())
                distinct.insert(c.toLower());
        }
        return distinct.size();
    };
    std::stable_sort(open.begin(), open.end(),
                     [&letters](const QAbstractButton *a, const QAbstractButton *b) { return letters(a) < letters(b); });
    for (QAbstractButton *button : std::as_const(open)) {
        const QString keyed = assign(button->text(), taken);
        if (keyed == button->text())
            continue;
        button->setText(keyed);
        taken.append(of(keyed));
    }
}

namespace {

// Gives a menu its keys on its way to the screen (submenus get theirs when they open), and an
// alert or a dialog the keys of its buttons.
class MenuWatcher final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *menu = qobject_cast<QMenu *>(watched))
                assign(menu);
            else if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
                assignButtons(dialog);
        }
        return false;
    }
};

} // namespace

void manage()
{
    static QPointer<QObject> watcher;
    if (watcher || !qApp)
        return;
    watcher = new MenuWatcher(qApp);
    qApp->installEventFilter(watcher);
}

} // namespace Vorlet::Views::AccessKeys
