#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Collects what the code under test writes to standard output while it lives. The media
// steps report through their progress lines, so the tests read them back from here.
class StdoutCapture final
{
public:
    StdoutCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }

    // Every line written so far, each as it stands (debug lines keep their quotes).
    QStringList lines()
    {
        std::fflush(stdout);
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The debug line for `text`, as the program writes it.
    static QString debugForm(QString text)
    {
        text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        text.replace(u'\n', QStringLiteral("\\n"));
        return u'"' + text + u'"';
    }
    bool hasDebugLine(const QString &text) { return lines().contains(debugForm(text)); }
    bool hasPlainLine(const QString &text) { return lines().contains(text); }
    qsizetype countStartingWith(const QString &start)
    {
        qsizetype count = 0;
        for (const QString &line : lines())
            count += line.startsWith(u'"' + start) ? 1 : 0;
        return count;
    }

    // Hands back standard output; what the test framework itself wrote meanwhile (a failure
    // report) is passed on, the quoted progress lines are not.
    void restore()
    {
        if (m_saved < 0)
            return;
        const QStringList written = lines();
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
        for (const QString &line : written) {
            if (!line.startsWith(u'"'))
                std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        }
        std::fflush(stdout);
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};
