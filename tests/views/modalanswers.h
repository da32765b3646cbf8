#pragma once

// Answers the modal dialogs an application shows, from a timer: their own event loops hold the
// code that opened them, so a test cannot answer them in line. Each dialog that comes up is
// described in `seen` and given the next queued answer; one that finds no answer left, or
// stays open after its answer, is rejected, so a dialog nobody expected fails the test
// instead of hanging it.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTimer>

#include <functional>

class ModalAnswers final : public QObject
{
public:
    using Answer = std::function<void(QDialog *dialog)>;

    ModalAnswers()
    {
        connect(&m_poll, &QTimer::timeout, this, &ModalAnswers::look);
        m_poll.start(20);
    }

    void expect(Answer answer) { m_answers.enqueue(std::move(answer)); }
    bool allAnswered() const { return m_answers.isEmpty(); }

    // What each dialog showed, in order: "title | text | informative text | buttons" for an
    // alert, "title | accept button | folders or files" for a file panel.
    QStringList seen;

    // Clicks the alert's button of that text.
    static Answer click(const QString &text)
    {
        return [text](QDialog *dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                for (QAbstractButton *button : box->buttons()) {
                    if (shown(button->text()) == text) {
                        button->click();
                        return;
                    }
                }
            }
        };
    }

    // Types `path` into the file panel's name field and presses its accept button, as a user
    // who pastes a path does.
    static Answer choose(const QString &path)
    {
        return [path](QDialog *dialog) {
            auto *panel = qobject_cast<QFileDialog *>(dialog);
            auto *name = panel ? panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name)
                return;
            name->setText(path);
            if (QAbstractButton *accept = acceptButton(panel); accept && accept->isEnabled())
                accept->click();
        };
    }

    static Answer cancel()
    {
        return [](QDialog *dialog) { dialog->reject(); };
    }

private:
    // A button's text as it shows: "&&" is an ampersand, a single "&" marks the access key.
    static QString shown(const QString &text)
    {
        QString plain;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
                ++i;
            plain.append(text.at(i));
        }
        return plain;
    }

    static QAbstractButton *acceptButton(const QFileDialog *panel)
    {
        auto *buttons = panel->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (!buttons)
            return nullptr;
        for (QAbstractButton *button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                return button;
        }
        return nullptr;
    }

    static QString describe(QDialog *dialog)
    {
        const QString bar = QStringLiteral(" | ");
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            QStringList buttons;
            for (const QAbstractButton *button : box->buttons())
                buttons.append(shown(button->text()));
            return box->windowTitle() + bar + box->text() + bar + box->informativeText() + bar
                + buttons.join(QLatin1Char('/'));
        }
        if (auto *panel = qobject_cast<QFileDialog *>(dialog)) {
            const QAbstractButton *accept = acceptButton(panel);
            const bool folders = panel->fileMode() == QFileDialog::Directory
                                 && panel->testOption(QFileDialog::ShowDirsOnly);
            return panel->windowTitle() + bar + (accept ? shown(accept->text()) : QString()) + bar
                + (folders ? QStringLiteral("folders") : QStringLiteral("files"));
        }
        return QString::fromLatin1(dialog->metaObject()->className()) + bar + dialog->windowTitle();
    }

    void look()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog == m_answered)
            return;
        m_answered = dialog;
        seen.append(describe(dialog));
        if (!m_answers.isEmpty())
            m_answers.dequeue()(dialog);
        if (dialog->isVisible())
            dialog->reject();
    }

    QTimer m_poll;
    QQueue<Answer> m_answers;
    QPointer<QDialog> m_answered;
};
