#include "pagestage.h"

#include <platform/poolmap.h>

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <utility>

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

// The target a temporary of PageFile::write() stands in for.
static QByteArray targetOf(const QByteArray &temporary)
{
    return temporary.left(temporary.lastIndexOf(".tmp-"));
}

void PageStage::add(QByteArray temporary)
{
    Q_ASSERT(temporary.lastIndexOf(".tmp-") > 0);
    const std::lock_guard lock(m_mutex);
    m_temporaries.append(std::move(temporary));
}

void PageStage::afterCommit(std::function<void()> step)
{
    const std::lock_guard lock(m_mutex);
    m_steps.append(std::move(step));
}

Result<> PageStage::commit()
{
    QList<QByteArray> files;
    QList<std::function<void()>> steps;
    {
        const std::lock_guard lock(m_mutex);
        files = std::exchange(m_temporaries, {});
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
                const QByteArray &temporary = files.at(index);
                if (::rename(temporary.constData(), targetOf(temporary).constData()) == 0)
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
        const QString path = QFile::decodeName(targetOf(files.at(index)));
        return fail(ErrorCode::Io, QCoreApplication::translate("Vorlet", "Could not write the file \"%1\".").arg(path),
                    path + u": "_s + QString::fromLocal8Bit(std::strerror(error)));
    }
    for (const std::function<void()> &step : std::as_const(steps))
        step();
    return {};
}

void PageStage::discard()
{
    QList<QByteArray> files;
    {
        const std::lock_guard lock(m_mutex);
        files = std::exchange(m_temporaries, {});
        m_steps.clear();
    }
    for (const QByteArray &temporary : std::as_const(files))
        ::unlink(temporary.constData());
}

qsizetype PageStage::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_temporaries.size();
}

} // namespace Vorlet::Render
