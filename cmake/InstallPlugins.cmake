# Runs at install time (cmake/Install.cmake), when the prefix is known: installs the plug-in
# bundles, the VST3 preset files and the Standalone app as `vandrel`.
#
# Hosts look for plug-ins in the prefix's lib/lv2 and lib/vst3 (/usr, /usr/local), and for a
# user's own in ~/.lv2 and ~/.vst3; the shared VST3 presets live in share/vst3/presets, a
# user's in ~/.vst3/presets. So a prefix of ~/.local puts the plug-ins and presets in the home
# folders, and everything else under ~/.local.

set(home "$ENV{HOME}")
string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
if(home AND prefix STREQUAL "${home}/.local")
    set(lv2_dir "${home}/.lv2")
    set(vst3_dir "${home}/.vst3")
    set(preset_dir "${home}/.vst3/presets")
else()
    set(lv2_dir "${prefix}/lib/lv2")
    set(vst3_dir "${prefix}/lib/vst3")
    set(preset_dir "${prefix}/share/vst3/presets")
endif()

foreach(required IN ITEMS "${VANDREL_ARTEFACTS}/LV2/Vandrel.lv2/manifest.ttl" "${VANDREL_ARTEFACTS}/VST3/Vandrel.vst3"
                           "${VANDREL_ARTEFACTS}/Standalone/Vandrel" "${VANDREL_VST3_PRESETS}")
    if(NOT EXISTS "${required}")
        message(FATAL_ERROR "${required} is missing: build everything first (cmake --build)")
    endif()
endforeach()

file(INSTALL DESTINATION "${lv2_dir}" TYPE DIRECTORY FILES "${VANDREL_ARTEFACTS}/LV2/Vandrel.lv2" USE_SOURCE_PERMISSIONS)
file(INSTALL DESTINATION "${vst3_dir}" TYPE DIRECTORY FILES "${VANDREL_ARTEFACTS}/VST3/Vandrel.vst3" USE_SOURCE_PERMISSIONS)
file(GLOB presets "${VANDREL_VST3_PRESETS}/*.vstpreset")
file(INSTALL DESTINATION "${preset_dir}/Tamsor Audio/Vandrel" TYPE FILE FILES ${presets})
file(INSTALL DESTINATION "${prefix}/bin" TYPE PROGRAM RENAME vandrel FILES "${VANDREL_ARTEFACTS}/Standalone/Vandrel")

# `cmake --install --strip` and packages: the shared objects and the app lose their symbol
# tables (the tools are installed as targets, which strip themselves).
if(CMAKE_INSTALL_DO_STRIP AND VANDREL_STRIP)
    file(GLOB_RECURSE objects "$ENV{DESTDIR}${lv2_dir}/Vandrel.lv2/*.so" "$ENV{DESTDIR}${vst3_dir}/Vandrel.vst3/*.so")
    foreach(binary IN LISTS objects ITEMS "$ENV{DESTDIR}${prefix}/bin/vandrel")
        execute_process(COMMAND "${VANDREL_STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note "${binary}"
            RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "cannot strip ${binary}")
        endif()
    endforeach()
endif()
