#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Publish {

// A site's avatar files as they were when a sheet opened (the picture, its public copy and
// both favicons), so a sheet the user cancels leaves the avatar as it found it. The avatar is
// written as soon as it is chosen; this puts the old bytes back.
class AvatarSnapshot
{
public:
    static AvatarSnapshot take(const Model::MyVorletModel &site);

    // Whether any of the files differs from the snapshot now.
    bool changed() const;
    // Writes back each file that differs (atomically) and removes those that were absent, then
    // gives the site its old picture. The first failure is returned.
    [[nodiscard]] Result<> restore(Model::MyVorletModel &site) const;

private:
    struct File
    {
        QString path;
        std::optional<QByteArray> bytes; // none: the file was absent
    };
    QList<File> m_files;
    QImage m_avatar;
};

} // namespace Vorlet::Publish
