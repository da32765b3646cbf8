# The desktop notification sender: its own target, so the rest of the platform folder needs no D-Bus.
vorlet_add_library(notifications CORE
    SOURCES
        desktopnotifier.h desktopnotifier.cpp
        desktopnotices.h desktopnotices.cpp
        desktopnotificationactions.h desktopnotificationactions.cpp
    LIBS
        vorlet_platform
        Qt6::DBus
        QCoro6::Core)
