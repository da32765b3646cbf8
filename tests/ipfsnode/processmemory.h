#pragma once

// What a running process holds in memory, from /proc.

#include <QByteArray>
#include <QFile>
#include <QString>

// The process's resident memory in KiB; -1 once it is gone.
inline qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// What AddressSanitizer adds to a process's resident memory on top of what its code holds: the
// memory it frees stays resident in the runtime's quarantine, up to 256 MiB (its default on
// 64-bit Linux, ASAN_OPTIONS quarantine_size_mb), so that a use after free is caught. A check of
// how far a process grows while it allocates and frees much allows that in this build only; the
// plain build, which the product ships, keeps its budget. Measured on the node of
// ipfsnode/hostile: serving 200 slow readers and the fast ones among them it grew by 295 and
// 265 MiB with the quarantine, 84 MiB in the same run without it; serving the thousand slow
// readers that came next, by 160 MiB with it and 23 MiB without (the allocator does not hand
// back to the system what leaves the quarantine, so what the process held once stays).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr qint64 sanitizerHeldMemory = qint64(256) << 20;
#else
inline constexpr qint64 sanitizerHeldMemory = 0;
#endif

// Whether a process's resident memory tells what its code holds, so that a bound on it can be
// checked. Not under AddressSanitizer once many peers use the node: besides its quarantine, its
// redzones, shadow and the regions its allocator keeps grow with each peer's threads and
// buffers. Measured on the node of ipfsnode/hostilepeers, the plain build against the ASan build
// with the quarantine off and with its default one: complete DHT messages from 100 and 1,000
// peers 223 / 413 MiB against 355 / 774 and 645 / 908 MiB; streams held under a 128 MiB budget
// by 100 and 250 peers 51–72 MiB against 259 / 389 and 506 / 630 MiB. That build checks those
// floods for faults and leaks; their memory bounds, the plain build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool residentMemoryIsTheCodes = false;
#else
inline constexpr bool residentMemoryIsTheCodes = true;
#endif
