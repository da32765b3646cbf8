#pragma once

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::App {

struct ShellServices;

// Puts the site editing sheets (new site, site info, site settings, article settings, custom
// code, template-level settings) into the shell's sheet entries, made over `store`.
void installSiteSheets(ShellServices &services, Store::VorletStore &store);

} // namespace Vorlet::App
