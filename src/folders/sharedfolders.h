#pragma once

// The application's published folders as the shell reaches them. The application makes the
// folder store at start; before that there is nothing to load or count.
namespace Vorlet::Folders::SharedFolders {

void reloadIfMade();
int publishingCountIfMade();

} // namespace Vorlet::Folders::SharedFolders
