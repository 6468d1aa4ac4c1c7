# JUCE's modules as layers of our own. JUCE's module targets compile every module they reach
# into every target that links them; here they carry headers, flags and system libraries only,
# and each module's sources are compiled once per build folder, into the one layer library that
# names the module. A target that links a layer sees that layer's modules and those below it.

#
# JUCE's CMake API has no call for this, so it rests on two things of JUCE's own making, both
# checked here so that a JUCE that changes them stops the configure step with a message
# instead of building something else: the global property _juce_module_names, which
# juce_add_module fills with every module it adds, and each module's target carrying its
# sources as INTERFACE_SOURCES.
get_property(VANDREL_JUCE_ALL_MODULES GLOBAL PROPERTY _juce_module_names)
set(vandrel_juce_expected juce_core juce_audio_basics juce_dsp juce_gui_basics juce_audio_processors)
foreach(module IN LISTS vandrel_juce_expected)
    if(NOT module IN_LIST VANDREL_JUCE_ALL_MODULES OR NOT TARGET ${module})
        message(FATAL_ERROR "JuceLayers: JUCE no longer lists its modules in the global property _juce_module_names "
                            "(${module} is missing from it). The JUCE layers (cmake/JuceLayers.cmake) need that list "
                            "to compile each module once; find where this JUCE keeps its module list.")
    endif()
    get_target_property(sources ${module} INTERFACE_SOURCES)
    if(NOT sources)
        message(FATAL_ERROR "JuceLayers: JUCE's ${module} target no longer carries its sources as INTERFACE_SOURCES. "
                            "The JUCE layers (cmake/JuceLayers.cmake) move them into one library each; find how this "
                            "JUCE adds a module's sources to the targets that link it.")
    endif()
endforeach()

foreach(module IN LISTS VANDREL_JUCE_ALL_MODULES)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    if(NOT sources)
        set(sources "")
    endif()
    set_property(TARGET ${module} PROPERTY VANDREL_MODULE_SOURCES "${sources}")
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
endforeach()

# The modules given and every JUCE module they depend on.
function(vandrel_juce_module_closure out)
    set(result)
    set(queue ${ARGN})
    while(queue)
        list(POP_FRONT queue module)
        string(REGEX REPLACE "^juce::" "" module "${module}")
        if(module IN_LIST result OR NOT module IN_LIST VANDREL_JUCE_ALL_MODULES)
            continue()
        endif()
        list(APPEND result ${module})
        get_target_property(dependencies ${module} INTERFACE_LINK_LIBRARIES)
        if(dependencies)
            list(APPEND queue ${dependencies})
        endif()
    endwhile()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Every flag of the project that JUCE's headers read. Each layer links it, so a module's
# headers see the same definitions wherever they are included.
add_library(vandrel_juce_flags INTERFACE)
target_compile_definitions(vandrel_juce_flags INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_DSP_USE_STATIC_FFTW=1)
target_link_libraries(vandrel_juce_flags INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

# What links into the plug-in's shared objects is built as JUCE builds their shared code:
# position-independent, with its symbols hidden.
function(vandrel_build_like_shared_code target)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# vandrel_add_juce_layer(name MODULES module... [ON lower-layer])
# A static library compiling the named modules; whatever they depend on must be compiled by
# the layer below, and no module may be compiled by two layers.
function(vandrel_add_juce_layer name)
    cmake_parse_arguments(ARG "" "ON" "MODULES" ${ARGN})
    set(available ${ARG_MODULES})
    if(ARG_ON)
        get_target_property(below ${ARG_ON} VANDREL_JUCE_MODULES)
        list(APPEND available ${below})
    endif()
    vandrel_juce_module_closure(needed ${ARG_MODULES})
    foreach(module IN LISTS needed)
        if(NOT module IN_LIST available)
            message(FATAL_ERROR "${name}: ${module} is needed by its modules but compiled by no layer below it")
        endif()
    endforeach()

    get_property(taken GLOBAL PROPERTY VANDREL_JUCE_LAYERED_MODULES)
    set(sources)
    foreach(module IN LISTS ARG_MODULES)
        if(module IN_LIST taken)
            message(FATAL_ERROR "${name}: ${module} is compiled by another layer already")
        endif()
        get_target_property(module_sources ${module} VANDREL_MODULE_SOURCES)
        list(APPEND sources ${module_sources})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VANDREL_JUCE_LAYERED_MODULES ${ARG_MODULES})

    add_library(${name} STATIC ${sources})
    list(TRANSFORM ARG_MODULES PREPEND "juce::" OUTPUT_VARIABLE module_targets)
    target_link_libraries(${name} PUBLIC ${ARG_ON} ${module_targets} vandrel_juce_flags)
    set_target_properties(${name} PROPERTIES VANDREL_JUCE_MODULES "${available}")
    vandrel_build_like_shared_code(${name})
endfunction()

# For a program that compiles JUCE for itself with flags of its own (the host tests): the
# sources of the modules given and of every module they depend on.
function(vandrel_compile_juce_modules target)
    vandrel_juce_module_closure(modules ${ARGN})
    foreach(module IN LISTS modules)
        get_target_property(module_sources ${module} VANDREL_MODULE_SOURCES)
        target_sources(${target} PRIVATE ${module_sources})
        target_link_libraries(${target} PRIVATE juce::${module})
    endforeach()
endfunction()
