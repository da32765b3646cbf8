#include "pagestage.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

PageStage::~PageStage()
{
    discard();
}

void PageStage::add(QByteArray temporary, QByteArray target)
{
    const std::lock_guard lock(m_mutex);
    m_files.append({std::move(temporary), std::move(target)});
}

void PageStage::afterCommit(std::function<void()> step)
{
    const std::lock_guard lock(m_mutex);
    m_steps.append(std::move(step));
}

Result<> PageStage::commit()
{
    QList<std::pair<QByteArray, QByteArray>> files;
    QList<std::function<void()>> steps;
    {
        const std::lock_guard lock(m_mutex);
        files = std::exchange(m_files, {});
        steps = std::exchange(m_steps, {});
    }
    Result<> first;
    for (const auto &[temporary, target] : std::as_const(files)) {
        if (::rename(temporary.constData(), target.constData()) == 0)
            continue;
        const int error = errno;
        ::unlink(temporary.constData());
        if (first) {
            const QString path = QFile::decodeName(target);
            first = fail(ErrorCode::Io,
                         QCoreApplication::translate("Vorlet", "Could not write the file \"%1\".").arg(path),
                         path + u": "_s + QString::fromLocal8Bit(std::strerror(error)));
        }
    }
    if (!first)
        return first;
    for (const std::function<void()> &step : std::as_const(steps))
        step();
    return first;
}

void PageStage::discard()
{
    QList<std::pair<QByteArray, QByteArray>> files;
    {
        const std::lock_guard lock(m_mutex);
        files = std::exchange(m_files, {});
        m_steps.clear();
    }
    for (const auto &file : std::as_const(files))
        ::unlink(file.first.constData());
}

qsizetype PageStage::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_files.size();
}

} // namespace Vorlet::Render
