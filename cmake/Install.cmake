# `cmake --install` and the Debian package (`make package`, CPack).
#
# The layout is the one the programs look for their data in (base/Places.h):
# bin/ for the three programs and share/quorvel/ for the processor list and the
# help pages, so that an install under any prefix, and a package unpacked
# anywhere, finds its data beside it. Besides: the desktop entry, the icons, the
# metainfo, the manual pages (made from each program's --help, so that the
# manual and the program never differ) and the package's own documents.

set(PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(PACKAGED ${PROJECT_BINARY_DIR}/packaging)
set(QUORVEL_MAINTAINER "The Quorvel developers <developers@quorvel.org>")

install(TARGETS quorvel quorvel-flash quorvel-sim RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/data/proc.txt DESTINATION share/quorvel)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/Help DESTINATION share/quorvel)
# The examples to flash, with their sources: where the file dialog first opens.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION share/quorvel
    FILES_MATCHING PATTERN "*.hex" PATTERN "*.asm")

configure_file(${PACKAGING}/quorvel.desktop.in ${PACKAGED}/${QUORVEL_APP_ID}.desktop @ONLY)
configure_file(${PACKAGING}/quorvel.metainfo.xml.in ${PACKAGED}/${QUORVEL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PACKAGED}/${QUORVEL_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${PACKAGED}/${QUORVEL_APP_ID}.metainfo.xml DESTINATION share/metainfo)
# The MIME type of the HEX files that the desktop entry opens.
install(FILES ${PACKAGING}/quorvel.mime.xml DESTINATION share/mime/packages RENAME ${QUORVEL_APP_ID}.xml)

set(ICONS ${PROJECT_SOURCE_DIR}/data/icons)
install(FILES ${ICONS}/quorvel.svg DESTINATION share/icons/hicolor/scalable/apps RENAME ${QUORVEL_APP_ID}.svg)
foreach(size 48 256)
    install(FILES ${ICONS}/quorvel-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
        RENAME ${QUORVEL_APP_ID}.png)
endforeach()

# The manual pages and the changelog, gzipped as Debian wants them (-n: no name or
# time inside, so that the same text gives the same file). The pages of quorvel and
# quorvel-flash come from their --help through make-manpage, which knows its shape
# (every usage form in SYNOPSIS, every option in OPTIONS, EXIT STATUS, FILES,
# EXAMPLES one a line); quorvel-sim's, a plain list of options, through help2man.
find_program(HELP2MAN help2man)
find_program(GZIP_PROGRAM gzip)
find_package(Python3 COMPONENTS Interpreter)
if(NOT HELP2MAN OR NOT GZIP_PROGRAM OR NOT Python3_Interpreter_FOUND)
    message(STATUS "manual pages not made: help2man (Debian: help2man), gzip or python3 is missing")
else()
    set(pages)
    foreach(entry "quorvel|flash PIC boards through their serial bootloader, with a window|make-manpage"
                  "quorvel-flash|flash PIC boards through their serial bootloader|make-manpage"
                  "quorvel-sim|a simulated PIC board with a serial bootloader on a pseudo-terminal|help2man")
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 program)
        list(GET entry 1 summary)
        list(GET entry 2 maker)
        set(page ${PACKAGED}/${program}.1)
        if(maker STREQUAL "make-manpage")
            set(make_page ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/make-manpage $<TARGET_FILE:${program}>
                ${summary} ${PROJECT_VERSION} ${page})
        else()
            set(make_page ${HELP2MAN} --no-info --no-discard-stderr --name=${summary} --output=${page}
                $<TARGET_FILE:${program}>)
        endif()
        add_custom_command(OUTPUT ${page}.gz
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${make_page}
            COMMAND ${GZIP_PROGRAM} -9nf ${page}
            DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/make-manpage
            COMMENT "Making the manual page of ${program}"
            VERBATIM)
        list(APPEND pages ${page}.gz)
    endforeach()
    add_custom_target(manual_pages ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION share/man/man1)
endif()

string(TIMESTAMP QUORVEL_CHANGELOG_DATE "%a, %d %b %Y 12:00:00 +0000" UTC)
configure_file(${PACKAGING}/changelog.in ${PACKAGED}/changelog @ONLY)
if(GZIP_PROGRAM)
    add_custom_command(OUTPUT ${PACKAGED}/changelog.gz
        COMMAND ${GZIP_PROGRAM} -9nc ${PACKAGED}/changelog > ${PACKAGED}/changelog.gz
        DEPENDS ${PACKAGED}/changelog)
    add_custom_target(package_changelog ALL DEPENDS ${PACKAGED}/changelog.gz)
    install(FILES ${PACKAGED}/changelog.gz DESTINATION share/doc/quorvel)
endif()
install(FILES ${PACKAGING}/copyright DESTINATION share/doc/quorvel)

# The Debian package: quorvel_<version>_amd64.deb, its dependencies from
# dpkg-shlibdeps, the programs stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${QUORVEL_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUORVEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flash PIC boards through their serial bootloader")
set(CPACK_PACKAGE_DESCRIPTION "Quorvel flashes Intel HEX firmware into a board built around a PIC
microcontroller with a small serial bootloader, and reports success only when
every byte read back matches the file. It is also the terminal of the firmware
that runs on the board, and it receives, plots and saves the waveforms the
firmware samples. quorvel-flash flashes from the command line; quorvel-sim is a
simulated board for trying everything without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The top-level `make package` builds only what the package holds; the package
# must not wait for the whole test suite to build first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
