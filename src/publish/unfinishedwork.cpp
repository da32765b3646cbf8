/*
 * Keeps one process-wide list with the names of running work. Starting adds a name and hands out a
 * token, ending the token takes the name off, and both then have the status manager recount, which
 * reads the list's length back from here.
 */
#include "unfinishedwork.h"

#include "vorletstatusmanager.h"

#include <QLoggingCategory>

namespace Vorlet::Publish {

static Q_LOGGING_CATEGORY(lcWork, "VorletUnfinishedWork")

static QStringList &pieces()
{
    static QStringList running;
    return running;
}

UnfinishedWork::Token &UnfinishedWork::Token::operator=(Token &&other) noexcept
{
    if (this != &other) {
        // The piece held so far must end before its name is overwritten, or it would stay in the
        // list.
        end();
        m_what = std::exchange(other.m_what, QString());
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

void UnfinishedWork::Token::end()
{
    // The flag is cleared before anything else, so a second call, or one made during the recount,
    // changes nothing.
    if (!std::exchange(m_held, false))
        return;
    // Pieces may share a name; taking out one match keeps the count right.
    pieces().removeOne(m_what);
    qCDebug(lcWork).noquote() << "ended:" << m_what;
    VorletStatusManager::shared().updateStatus();
}

UnfinishedWork::Token UnfinishedWork::start(QString what)
{
    pieces().append(what);
    qCDebug(lcWork).noquote() << "started:" << what;
    Token token(std::move(what));
    // Comes after the append, since the recount reads the list.
    VorletStatusManager::shared().updateStatus();
    return token;
}

int UnfinishedWork::count()
{
    return int(pieces().size());
}

QStringList UnfinishedWork::running()
{
    return pieces();
}

} // namespace Vorlet::Publish
