/*
 * Writes through QSaveFile, so a failed or short write skips the commit and leaves the target as
 * it was.
 */
#include "atomicfile.h"

#include <QCoreApplication>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace Vorlet {

Result<> writeFileAtomically(const QString &path, const QByteArray &data,
                             QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // Applied before the data is written, not after the rename; an empty set leaves the choice
        // to QSaveFile.
        if (permissions)
            file.setPermissions(permissions);
        if (file.write(data) == data.size() && file.commit())
            return {};
    }
    return fail(ErrorCode::Io,
                QCoreApplication::translate("Vorlet", "Could not write the file \"%1\".").arg(path),
                path + u": "_s + file.errorString());
}

} // namespace Vorlet
