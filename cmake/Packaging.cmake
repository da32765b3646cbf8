# The Debian package, made by CPack's DEB generator from the install rules: the program under
# both edition names, its node program, the launcher entries, icons and MIME types. Its library
# dependencies are worked out by dpkg-shlibdeps from the installed executables.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vorlet")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vorlet")
set(CPACK_PACKAGE_CONTACT "Vorlet developers <developers@vorlet.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write, publish and follow personal websites on IPFS")
set(CPACK_PACKAGE_DESCRIPTION
    "Vorlet writes articles in Markdown with pictures, audio, video and\n"
    "files, renders them through a site template into a static website with\n"
    "its feeds, adds the site to a bundled IPFS node and announces it under\n"
    "the site's IPNS name. It follows other people's sites (ENS and .bit\n"
    "names, IPNS keys, DNSLink domains and web feeds), publishes local\n"
    "folders, serves a local HTTP API and pins sites to remote pinning\n"
    "services.\n"
    "\n"
    "The program starts as Tindrel or as vorlet: the two editions of one\n"
    "program.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "web")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vorlet.net")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program loads without linking it (plugins, icons, fonts) and the desktop services it
# talks to: the lists in packaging/ say why each one is there. CPack adds the libraries that
# shlibdeps finds to these Depends.
function(vorlet_package_list file out)
    file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/${file}" _lines)
    set(_entries "")
    foreach(_line IN LISTS _lines)
        string(REGEX REPLACE "#.*" "" _line "${_line}")
        string(STRIP "${_line}" _line)
        if(_line)
            list(APPEND _entries "${_line}")
        endif()
    endforeach()
    list(JOIN _entries ", " _joined)
    set(${out} "${_joined}" PARENT_SCOPE)
endfunction()
vorlet_package_list(runtime-depends.txt CPACK_DEBIAN_PACKAGE_DEPENDS)
vorlet_package_list(runtime-recommends.txt CPACK_DEBIAN_PACKAGE_RECOMMENDS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/packaging/runtime-depends.txt" "${PROJECT_SOURCE_DIR}/packaging/runtime-recommends.txt")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")

# Debian wants a copyright file and a compressed changelog beside every package's documentation.
set(_vorlet_doc "${PROJECT_BINARY_DIR}/packaging/doc")
file(MAKE_DIRECTORY "${_vorlet_doc}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog" "${_vorlet_doc}/changelog" COPYONLY)
find_program(VORLET_GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${_vorlet_doc}/changelog.gz"
    COMMAND "${VORLET_GZIP}" -9 -n -c "${_vorlet_doc}/changelog" > "${_vorlet_doc}/changelog.gz"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog"
    VERBATIM)
add_custom_command(OUTPUT "${_vorlet_doc}/vorlet.1.gz"
    COMMAND "${VORLET_GZIP}" -9 -n -c "${PROJECT_SOURCE_DIR}/packaging/vorlet.1" > "${_vorlet_doc}/vorlet.1.gz"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/vorlet.1"
    VERBATIM)
add_custom_target(vorlet_package_docs ALL DEPENDS "${_vorlet_doc}/changelog.gz" "${_vorlet_doc}/vorlet.1.gz")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${_vorlet_doc}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vorlet")
# One manual page for both names.
install(FILES "${_vorlet_doc}/vorlet.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(CODE "
    file(CREATE_LINK vorlet.1.gz \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/Tindrel.1.gz\" SYMBOLIC)")

include(CPack)
