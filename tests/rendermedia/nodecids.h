#pragma once

#include <ipfsnode/nodefixture.h>
#include <render/media/mediaarticle.h>

#include <atomic>

// Identifiers from the bundled node's own command line, as the build asks for them; counts
// the calls so a test can tell when the node was asked at all. Article builds ask from several
// threads at once.
class NodeCids final
{
public:
    NodeCids() : m_node(false) {}

    bool isReady() const { return m_node.isReady(); }
    QString errorString() const { return m_node.errorString(); }
    int calls() const { return m_calls.load(); }

    // What "add <path> --quieter --cid-version=0" prints, trimmed.
    QString cidOf(const QString &path) const
    {
        return QString::fromUtf8(m_node.run({QStringLiteral("add"), path, QStringLiteral("--quieter"),
                                              QStringLiteral("--cid-version=0")})
                                     .out)
            .trimmed();
    }

    Vorlet::Render::CidProvider provider()
    {
        return [this](const QString &path) -> Vorlet::Result<QString> {
            ++m_calls;
            const NodeFixture::RunResult result =
                m_node.run({QStringLiteral("add"), path, QStringLiteral("--quieter"),
                            QStringLiteral("--cid-version=0"), QStringLiteral("--pin")});
            if (!result.ok())
                return Vorlet::fail(Vorlet::ErrorCode::Node, QStringLiteral("add failed"),
                                    QString::fromUtf8(result.err));
            return QString::fromUtf8(result.out).trimmed();
        };
    }

    // A node that cannot identify anything.
    static Vorlet::Render::CidProvider failing()
    {
        return [](const QString &) -> Vorlet::Result<QString> {
            return Vorlet::fail(Vorlet::ErrorCode::Node, QStringLiteral("node down"));
        };
    }

private:
    NodeFixture m_node;
    std::atomic<int> m_calls = 0;
};
