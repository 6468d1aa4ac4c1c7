# What a layer's sources may include. vandrel_guard_layer(target FOLDER dir [FILES file...]
# [FORBIDDEN_FOLDERS folder...] [FORBIDDEN_MODULES module...] [FORBIDDEN_HEADERS name...]) makes
# the build fail when the target's folder (or the files given, for a layer that shares its folder)
# includes a forbidden JUCE module (a guard header of that name stands first on the target's
# include path, so the compiler stops at it) or, checked before the target compiles, reaches a
# file of another folder under source/, a file of a forbidden folder within source/, or a
# forbidden header by name.

function(vandrel_guard_layer target)
    cmake_parse_arguments(ARG "" "FOLDER" "FILES;FORBIDDEN_FOLDERS;FORBIDDEN_MODULES;FORBIDDEN_HEADERS" ${ARGN})
    set(guards "${CMAKE_BINARY_DIR}/guards/${target}")
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${ARG_FOLDER}")
    foreach(module IN LISTS ARG_FORBIDDEN_MODULES)
        file(CONFIGURE OUTPUT "${guards}/${module}/${module}.h" CONTENT
            "#error \"Layering: ${folder}/ may not include ${module}; it builds on the layer below it only.\"\n")
    endforeach()
    target_include_directories(${target} BEFORE PRIVATE "${guards}")

    list(JOIN ARG_FORBIDDEN_MODULES "," modules)
    list(JOIN ARG_FORBIDDEN_HEADERS "," headers)
    list(JOIN ARG_FORBIDDEN_FOLDERS "," folders)
    set(only_files)
    if(ARG_FILES)
        set(checked ${ARG_FILES})
        list(JOIN ARG_FILES "," joined)
        set(only_files "-DFILES=${joined}")
    else()
        file(GLOB_RECURSE checked CONFIGURE_DEPENDS "${ARG_FOLDER}/*")
    endif()
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.stamp")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" "-DFOLDER=${ARG_FOLDER}" "-DROOT=${CMAKE_SOURCE_DIR}/source"
                ${only_files} "-DFORBIDDEN_FOLDERS=${folders}"
                "-DFORBIDDEN_MODULES=${modules}" "-DFORBIDDEN_HEADERS=${headers}" "-DSTAMP=${stamp}"
                -P "${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake"
        DEPENDS ${checked} "${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake"
        COMMENT "Checking what ${folder}/ includes"
        VERBATIM)
    add_custom_target(${target}_includes DEPENDS "${stamp}")
    add_dependencies(${target} ${target}_includes)
    set_target_properties(${target} PROPERTIES
        VANDREL_FORBIDDEN_MODULES "${modules}" VANDREL_FORBIDDEN_HEADERS "${headers}")
endfunction()

# Fails the configure step when a file under root lies in none of the folders given, so that a
# new folder is assigned to a target (or to a test set) on purpose, not swept in or left out
# by accident. A folder given as "." holds the files directly under root; "name/" any depth
# below root/name.
function(vandrel_require_assigned root)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${root}" "${root}/*.cpp" "${root}/*.h")
    set(strays)
    foreach(file IN LISTS files)
        get_filename_component(folder "${file}" DIRECTORY)
        set(assigned FALSE)
        foreach(entry IN LISTS ARGN)
            if(entry STREQUAL "." AND folder STREQUAL "")
                set(assigned TRUE)
            elseif(entry MATCHES "/$" AND "${folder}/" MATCHES "^${entry}")
                set(assigned TRUE)
            elseif(entry STREQUAL folder)
                set(assigned TRUE)
            endif()
        endforeach()
        if(NOT assigned)
            list(APPEND strays "${file}")
        endif()
    endforeach()
    if(strays)
        file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${root}")
        list(JOIN strays "\n  " listed)
        message(FATAL_ERROR "These files under ${shown}/ belong to no target yet; add their folder "
            "to the right one in ${CMAKE_CURRENT_LIST_FILE}:\n  ${listed}")
    endif()
endfunction()
