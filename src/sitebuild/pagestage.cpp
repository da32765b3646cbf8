#include "pagestage.h"

#include <platform/poolmap.h>

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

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
    // Replacing a file frees the old one, which costs the file system far more than the rename:
    // slices of the files go side by side, each on a thread of its own.
    constexpr qsizetype sliceSize = 512;
    QList<std::pair<qsizetype, qsizetype>> slices;
    for (qsizetype begin = 0; begin < files.size(); begin += sliceSize)
        slices.append({begin, std::min(begin + sliceSize, files.size())});
    // Each slice's first failure: the index of its file and the error, or -1.
    const QList<std::pair<qsizetype, int>> failures =
        PoolWork::blockingMapped(slices, [&files](const std::pair<qsizetype, qsizetype> &slice) {
            std::pair<qsizetype, int> failure{-1, 0};
            for (qsizetype index = slice.first; index < slice.second; ++index) {
                const auto &[temporary, target] = files.at(index);
                if (::rename(temporary.constData(), target.constData()) == 0)
                    continue;
                if (failure.first < 0)
                    failure = {index, errno};
                ::unlink(temporary.constData());
            }
            return failure;
        });
    for (const auto &[index, error] : failures) {
        if (index < 0)
            continue;
        const QString path = QFile::decodeName(files.at(index).second);
        return fail(ErrorCode::Io, QCoreApplication::translate("Vorlet", "Could not write the file \"%1\".").arg(path),
                    path + u": "_s + QString::fromLocal8Bit(std::strerror(error)));
    }
    for (const std::function<void()> &step : std::as_const(steps))
        step();
    return {};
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
