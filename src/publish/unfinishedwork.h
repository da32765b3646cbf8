#pragma once

#include <QString>
#include <QStringList>

#include <utility>

namespace Vorlet::Publish {

// The user's work under way besides publishing and rebuilding a site: a post being sent, posts
// being imported, an upload through the local API. Each piece counts from start() until the
// value it returned goes (or ends), and the quit guard asks before it is cut off. GUI thread only.
class UnfinishedWork final
{
public:
    class Token final
    {
    public:
        Token() = default;
        Token(Token &&other) noexcept : m_what(std::exchange(other.m_what, QString())), m_held(std::exchange(other.m_held, false)) {}
        Token &operator=(Token &&other) noexcept;
        Token(const Token &) = delete;
        Token &operator=(const Token &) = delete;
        ~Token() { end(); }
        // Stops counting this piece (once; later calls do nothing).
        void end();

    private:
        friend class UnfinishedWork;
        explicit Token(QString what) : m_what(std::move(what)), m_held(true) {}
        QString m_what;
        bool m_held = false;
    };

    // Counts one piece of work, named for the log ("sending a post", ...).
    [[nodiscard]] static Token start(QString what);
    // How many pieces run now, and what they are.
    static int count();
    static QStringList running();
};

} // namespace Vorlet::Publish
