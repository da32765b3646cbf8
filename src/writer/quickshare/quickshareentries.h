#pragma once

#include <platform/result.h>

#include <QList>
#include <QUrl>
#include <QUuid>

class QWidget;

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store {
class VorletStore;
}

// The application's quick-share composer as the shell and the sidebar reach it.
namespace Vorlet::Writer::QuickShareEntries {

// The composer prepared with the files of a drop, of the desktop or of "New Post".
[[nodiscard]] Result<> prepareFiles(const QList<QUrl> &files);
// The sites the composer offers, `selected` chosen among them.
void offerSites(const QList<Model::MyVorletModel *> &sites, const QUuid &selected);
// The composer's window over `store`.
QWidget *makeView(Store::VorletStore &store);

} // namespace Vorlet::Writer::QuickShareEntries
