#pragma once

// Random and mutated inputs for the decoder runs of the node's random-input tests.

#include <QByteArray>
#include <QRandomGenerator>

inline QByteArray randomBytes(QRandomGenerator &random, int maxSize)
{
    QByteArray out(random.bounded(maxSize + 1), '\0');
    for (char &c : out)
        c = char(random.bounded(256));
    return out;
}

// Flips, inserts, deletes or truncates a few bytes of `seed`; never leaves it unchanged.
inline QByteArray mutate(QRandomGenerator &random, const QByteArray &seed)
{
    QByteArray out = seed;
    const int edits = 1 + random.bounded(4);
    for (int i = 0; i < edits && !out.isEmpty(); ++i) {
        const auto at = qsizetype(random.bounded(int(out.size())));
        switch (random.bounded(4)) {
        case 0: out[at] = char(out[at] ^ (1 << random.bounded(8))); break;
        case 1: out.insert(at, char(random.bounded(256))); break;
        case 2: out.remove(at, 1); break;
        default: out.truncate(at); break;
        }
    }
    if (out == seed)
        out.append('\0');
    return out;
}
