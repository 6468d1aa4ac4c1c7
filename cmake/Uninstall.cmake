# Removes what the last `cmake --install` put in place, by its manifest, and then the folders
# that only held it: the plug-in bundles and the VST3 preset folders. An install into a
# DESTDIR is removed with the same DESTDIR set (the manifest's paths leave it out).
# Usage: [DESTDIR=...] cmake -DMANIFEST=FILE -P Uninstall.cmake

if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nothing to remove: no ${MANIFEST} (install first)")
endif()

file(STRINGS "${MANIFEST}" installed)
set(folders)
foreach(file IN LISTS installed)
    set(file "$ENV{DESTDIR}${file}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
        file(REMOVE "${file}")
        message(STATUS "Removed ${file}")
    endif()
    # The bundles, the preset folders and the documents folder are ours alone.
    foreach(pattern IN ITEMS "^(.*/Vandrel\\.lv2)/" "^(.*/Vandrel\\.vst3)/" "^(.*/presets/Tamsor Audio/Vandrel)/"
                             "^(.*/presets/Tamsor Audio)/Vandrel/" "^(.*/share/doc/vandrel)/")
        if(file MATCHES "${pattern}")
            list(APPEND folders "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endforeach()

list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
    file(GLOB_RECURSE left "${folder}/*")
    if(left)
        message(STATUS "Kept ${folder}: it holds files this install did not put there")
    else()
        file(REMOVE_RECURSE "${folder}")
        message(STATUS "Removed ${folder}")
    endif()
endforeach()
file(REMOVE "${MANIFEST}")
