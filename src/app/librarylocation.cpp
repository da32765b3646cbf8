/*
 * Moves the library to another folder and remembers the choice in QSettings. A change asks for a
 * folder, adopts the library found there or copies the current one, and only then writes the
 * setting, so a cancelled or failed change leaves the old choice in force. The path is then read
 * back through URLUtils, announced by signal, and the reload hook runs.
 * settleUnavailableLocation() repeats this while the chosen location is unavailable.
 */
#include "librarylocation.h"

#include "tr.h"

#include <model/urlutils.h>
#include <platform/poolwork.h>
#include <store/backup/bundletree.h>

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

static Q_LOGGING_CATEGORY(lcLibrary, "VorletLibraryLocation")

LibraryLocation::LibraryLocation(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_libraryLocation(Model::URLUtils::libraryPath())
{
    // Filled here when the caller gives none, because changeLibraryLocation() calls this hook
    // without testing it.
    if (!m_hooks.copyLibrary)
        m_hooks.copyLibrary = [](const QString &from, const QString &to) {
            return Store::BundleTree::copyFolder(from, to);
        };
}

bool LibraryLocation::canReset() const
{
    return QDir::cleanPath(Model::URLUtils::libraryPath()) != QDir::cleanPath(Model::URLUtils::defaultLibraryPath());
}

QCoro::Task<> LibraryLocation::chooseLibraryLocation()
{
    const Result<> changed = co_await changeLibraryLocation();
    // Cancelling travels as an error code too, but raises no alert.
    if (!changed && changed.error().code != ErrorCode::Cancelled && m_hooks.showFailure)
        m_hooks.showFailure(changed.error().message);
}

QCoro::Task<Result<>> LibraryLocation::changeLibraryLocation()
{
    const QString chosen = m_hooks.chooseFolder ? m_hooks.chooseFolder() : QString();
    if (chosen.isEmpty())
        co_return fail(ErrorCode::Cancelled, {});
    const QString folder = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    // The setting keeps the parent, not the library itself: choosing /data stores /data and puts
    // the library in /data/Vorlet.
    const QString target = folder + u"/Vorlet"_s;
    const QFileInfo targetInfo(target);
    // exists() follows links and is false for a dangling one; isSymLink() still counts it as
    // taken, so it is refused below instead of being copied onto.
    const bool existing = targetInfo.exists() || targetInfo.isSymLink();
    if (existing && !targetInfo.isDir()) // a plain file of that name is no library
        co_return fail(ErrorCode::Invalid,
                       Tr::tr("\"%1\" is a file, not a library folder.").arg(QDir::toNativeSeparators(target)));
    if (existing) {
        // Without a confirm hook an existing folder counts as declined.
        if (!m_hooks.confirmExisting || !m_hooks.confirmExisting(folder))
            co_return fail(ErrorCode::Cancelled, {});
    } else {
        const QString current = QDir::cleanPath(Model::URLUtils::libraryPath());
        // With the library at /a/Vorlet, choosing /a/Vorlet/x is refused. The added slash still
        // lets /a/Vorlet2 through.
        if (target == current || target.startsWith(current + u'/'))
            co_return fail(ErrorCode::Invalid, Tr::tr("The library cannot be moved into itself."));
        setCopying(true);
        // The pool job gets its own copy of the hook and the paths, so it does not reach into this
        // object from another thread.
        const auto copy = m_hooks.copyLibrary;
        // (g++ 12 destroys a temporary inside a co_await expression twice: keep it in a local.)
        const QFuture<Result<>> copying = PoolWork::run([copy, current, target] { return copy(current, target); });
        const Result<> copied = co_await copying;
        // Cleared before the result is looked at, so a failed copy ends the copying state as well.
        setCopying(false);
        if (!copied) {
            qCWarning(lcLibrary).noquote() << "Library copy to" << target << "failed:" << copied.error().detail;
            QDir(target).removeRecursively(); // only what this attempt made: the target was not there
            co_return fail(copied.error());
        }
    }
    QSettings().setValue(QString::fromLatin1(Model::URLUtils::libraryLocationKey), folder);
    setLocation(Model::URLUtils::libraryPath());
    if (m_hooks.reloadLibrary)
        m_hooks.reloadLibrary();
    co_return Result<>{};
}

void LibraryLocation::resetLibraryLocation()
{
    QSettings().remove(QString::fromLatin1(Model::URLUtils::libraryLocationKey));
    setLocation(Model::URLUtils::libraryPath());
    if (m_hooks.reloadLibrary)
        m_hooks.reloadLibrary();
}

void LibraryLocation::checkLibraryLocation()
{
    setLocation(Model::URLUtils::libraryPath());
}

QCoro::Task<bool> LibraryLocation::settleUnavailableLocation(AskUnavailable ask)
{
    // The object may be destroyed while the change below is awaited; the guard is tested before
    // members are used again.
    QPointer<LibraryLocation> self(this);
    bool changed = false;
    while (const std::optional<QString> chosen = Model::URLUtils::unavailableLibraryLocation()) {
        switch (ask(*chosen)) {
        case UnavailableChoice::TryAgain:
            // Set only when the location has come back, which also ends the loop; otherwise the
            // question is asked again. The reload then follows after the loop, as no other step
            // has done it.
            changed = !Model::URLUtils::unavailableLibraryLocation();
            break;
        case UnavailableChoice::Choose: {
            const Result<> moved = co_await changeLibraryLocation(); // reloads itself
            if (!self)
                co_return false;
            if (!moved && moved.error().code != ErrorCode::Cancelled && m_hooks.showFailure)
                m_hooks.showFailure(moved.error().message);
            // A cancelled or failed choice leaves the location unavailable, so the loop asks
            // again.
            break;
        }
        case UnavailableChoice::UseDefault:
            resetLibraryLocation();
            co_return true;
        case UnavailableChoice::Quit:
            // False tells the caller not to go on; true means a location is settled.
            co_return false;
        }
    }
    if (changed) {
        setLocation(Model::URLUtils::libraryPath());
        if (m_hooks.reloadLibrary)
            m_hooks.reloadLibrary();
    }
    co_return true;
}

void LibraryLocation::setLocation(const QString &location)
{
    m_libraryLocation = location;
    Q_EMIT libraryLocationChanged();
}

void LibraryLocation::setCopying(bool copying)
{
    if (m_copying == copying)
        return;
    m_copying = copying;
    Q_EMIT copyingChanged(copying);
}

} // namespace Vorlet::App
