# Lets scripts/paint-art.sh build the painter in any build folder: passed as
# CMAKE_PROJECT_INCLUDE, it defines the painter once the top level is done,
# unless the tools folder has added it already.
function(vandrel_add_painter_once)
    if(NOT TARGET vandrel_painter)
        add_executable(vandrel_painter "${CMAKE_SOURCE_DIR}/tools/painter/Painter.cpp")
        vandrel_use_shared_code(vandrel_painter)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL vandrel_add_painter_once)
