# The layer over the PackageKit service (updates through the system's package manager), with the
# reader of dpkg's records it needs: its own target, so the rest of the platform folder needs no D-Bus.
vorlet_add_library(packagekit CORE
    SOURCES
        installedpackage.h installedpackage.cpp
        packagekitservice.h packagekitservice.cpp
        packagekittransaction.h packagekittransaction.cpp
    LIBS
        vorlet_platform
        Qt6::DBus
        QCoro6::Core)
