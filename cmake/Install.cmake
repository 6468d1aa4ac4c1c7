# Installing and packaging. `cmake --install build` puts everything under the prefix
# (/usr/local unless told): the plug-ins, the Standalone app as `vandrel`, both renderers, a
# desktop entry with its icons, manual pages, the VST3 preset files and the licence. With the
# prefix ~/.local the plug-ins and their presets go to ~/.lv2 and ~/.vst3 instead, where hosts
# look for a user's plug-ins (cmake/InstallPlugins.cmake). `cmake --build build --target
# uninstall` removes what the last install put in place; `cpack -G DEB` in the build folder
# makes the Debian package, installing into /usr.

include(GNUInstallDirs)

find_program(VANDREL_HELP2MAN help2man REQUIRED)
find_program(VANDREL_CONVERT convert REQUIRED)
find_program(VANDREL_GZIP gzip REQUIRED)

set(VANDREL_PACKAGING_DIR "${CMAKE_BINARY_DIR}/packaging")
set(VANDREL_PACKAGING_SOURCE "${CMAKE_SOURCE_DIR}/packaging")

# --- Manual pages: the renderers' from their --help, the app's written by hand ----------------
set(VANDREL_MAN_PAGES)
foreach(tool IN ITEMS vandrel-render vandrel-lv2-render)
    if(tool STREQUAL "vandrel-render")
        set(summary "render sound files through the Vandrel chorus")
    else()
        set(summary "render a sound file through an LV2 plug-in, as an LV2 host runs it")
    endif()
    set(page "${VANDREL_PACKAGING_DIR}/man/${tool}.1")
    add_custom_command(OUTPUT "${page}.gz"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${VANDREL_PACKAGING_DIR}/man"
        COMMAND "${VANDREL_HELP2MAN}" --no-info --no-discard-stderr "--version-string=${PROJECT_VERSION}"
                "--name=${summary}" --output "${page}" "$<TARGET_FILE:${tool}>"
        COMMAND "${VANDREL_GZIP}" -9nf "${page}"
        DEPENDS ${tool}
        VERBATIM)
    list(APPEND VANDREL_MAN_PAGES "${page}.gz")
endforeach()
configure_file("${VANDREL_PACKAGING_SOURCE}/vandrel.1.in" "${VANDREL_PACKAGING_DIR}/man/vandrel.1" @ONLY)
add_custom_command(OUTPUT "${VANDREL_PACKAGING_DIR}/man/vandrel.1.gz"
    COMMAND "${VANDREL_GZIP}" -9nkf "${VANDREL_PACKAGING_DIR}/man/vandrel.1"
    DEPENDS "${VANDREL_PACKAGING_DIR}/man/vandrel.1"
    VERBATIM)
list(APPEND VANDREL_MAN_PAGES "${VANDREL_PACKAGING_DIR}/man/vandrel.1.gz")

# --- Icons: one of the face's knobs, its pointer lit in the first engine's colour ------------
set(VANDREL_ICON_SIZES 16 24 32 48 64 128)
set(VANDREL_ICONS)
set(art "${CMAKE_SOURCE_DIR}/resources/art")
foreach(size IN LISTS VANDREL_ICON_SIZES)
    set(icon "${VANDREL_PACKAGING_DIR}/icons/${size}x${size}/vandrel.png")
    # The art is at twice the design size: the crop is the level knob (802, 594, 66 x 66) with
    # its scale marks around it.
    add_custom_command(OUTPUT "${icon}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${VANDREL_PACKAGING_DIR}/icons/${size}x${size}"
        COMMAND "${VANDREL_CONVERT}" "${art}/plate.png" -crop 180x180+1580+1164 +repage
                "(" "${art}/pointerE0On.png" -background none -rotate -40 ")" -gravity center -composite
                -resize ${size}x${size} -strip "${icon}"
        DEPENDS "${art}/plate.png" "${art}/pointerE0On.png"
        VERBATIM)
    list(APPEND VANDREL_ICONS "${icon}")
endforeach()

# --- The package's documents: the licence in Debian's format, and a changelog ------------------
file(READ "${CMAKE_SOURCE_DIR}/LICENSE" licence)
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REPLACE "\n" "\n " licence " ${licence}")
string(REGEX REPLACE "\n +\n" "\n .\n" licence "${licence}")
string(REGEX REPLACE "\n +\n" "\n .\n" licence "${licence}")
file(READ "${VANDREL_PACKAGING_SOURCE}/copyright.in" copyright)
file(WRITE "${VANDREL_PACKAGING_DIR}/copyright" "${copyright}${licence}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/LICENSE" "${VANDREL_PACKAGING_SOURCE}/copyright.in")

# The changelog's date is the last commit's, so the package is the same from the same sources.
execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" log -1 --format=%cD
    OUTPUT_VARIABLE VANDREL_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VANDREL_CHANGELOG_DATE)
    string(TIMESTAMP VANDREL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(VANDREL_VERSION "${PROJECT_VERSION}")
configure_file("${VANDREL_PACKAGING_SOURCE}/changelog.in" "${VANDREL_PACKAGING_DIR}/changelog" @ONLY)
add_custom_command(OUTPUT "${VANDREL_PACKAGING_DIR}/changelog.gz"
    COMMAND "${VANDREL_GZIP}" -9nkf "${VANDREL_PACKAGING_DIR}/changelog"
    DEPENDS "${VANDREL_PACKAGING_DIR}/changelog"
    VERBATIM)

add_custom_target(vandrel_install_files ALL
    DEPENDS ${VANDREL_MAN_PAGES} ${VANDREL_ICONS} "${VANDREL_PACKAGING_DIR}/changelog.gz")

# --- Install rules ------------------------------------------------------------------------------
# The plug-ins, their presets and the app, by a script that runs at install time, when the
# prefix is known.
install(CODE "
    set(VANDREL_ARTEFACTS \"${CMAKE_BINARY_DIR}/Vandrel_artefacts/$<CONFIG>\")
    set(VANDREL_VST3_PRESETS \"${VANDREL_PRESET_DIR}/vst3\")
    set(VANDREL_STRIP \"${CMAKE_STRIP}\")")
install(SCRIPT "${CMAKE_SOURCE_DIR}/cmake/InstallPlugins.cmake")

install(TARGETS vandrel-render vandrel-lv2-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${VANDREL_PACKAGING_SOURCE}/vandrel.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(size IN LISTS VANDREL_ICON_SIZES)
    install(FILES "${VANDREL_PACKAGING_DIR}/icons/${size}x${size}/vandrel.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
install(FILES ${VANDREL_MAN_PAGES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${VANDREL_PACKAGING_DIR}/copyright" "${VANDREL_PACKAGING_DIR}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vandrel")

add_custom_target(uninstall
    COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt"
            -P "${CMAKE_SOURCE_DIR}/cmake/Uninstall.cmake"
    COMMENT "Removing what the last install put in place"
    VERBATIM)

# --- The Debian package ---------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VENDOR "Tamsor Audio")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Tamsor Audio <packages@tamsor-audio.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "eight-voice polyphonic chorus (LV2, VST3 and standalone)")
set(CPACK_PACKAGE_DESCRIPTION
    "Vandrel is a chorus of eight independent voices. Each voice runs one of four\n"
    "delay engines: a bucket-brigade delay, a tape delay, a granular engine that\n"
    "bends pitch, and a spectral engine that smears and freezes the sound. Every\n"
    "voice has its own level, pan, delay, depth, rate, feedback, formant and\n"
    "character. Fifty factory presets come with it.\n"
    "\n"
    "This package holds the LV2 and VST3 plug-ins with their presets, the\n"
    "standalone application and two command-line renderers.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
include(CPack)
