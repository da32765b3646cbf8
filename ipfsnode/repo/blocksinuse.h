#pragma once

#include <formats/cid.h>

#include <QList>
#include <QString>

namespace IpfsNode {

class Repo;

// The DAGs this process is reading out (a download being sent), which a collection in this
// process keeps although no pin does. A reader takes its hold while it holds the garbage
// collection lock (GcLock::use), and may then give the lock up: a collection that starts after
// sees the hold, and nothing else of the reader's waits for it.
class BlocksInUse final
{
public:
    // The DAG below `root` stays while the hold lives.
    class Hold final
    {
    public:
        Hold(const Repo &repo, const Cid &root);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        const QString m_repo;
        const QByteArray m_root;
    };

    // The roots held in the repository now.
    static QList<Cid> roots(const Repo &repo);
};

} // namespace IpfsNode
