# Run as a script: cmake -DNM=... -DOBJECTS=a|b|... -DPATTERN=BatchAvx2 -P CheckKernelSymbols.cmake
#
# The object built for another instruction set may define no code that other files could
# link to in place of their own copy: an inline function or template instance emitted there
# (a weak symbol) lets the linker keep the AVX2 build of it for every caller, and a CPU
# without AVX2 then stops on the first instruction. Its own code is internal, or named for
# its instruction set (the xsimd instances).
string(REPLACE "|" ";" objects "${OBJECTS}")
list(FILTER objects INCLUDE REGEX "${PATTERN}")
if(NOT objects)
    message(FATAL_ERROR "No object matches ${PATTERN}")
endif()

set(shared "")
foreach(object IN LISTS objects)
    execute_process(COMMAND "${NM}" -C --defined-only "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${object}")
    endif()
    string(REPLACE "\n" ";" lines "${symbols}")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^[0-9a-f]+ [TW] (.*)$")
            continue()
        endif()
        set(name "${CMAKE_MATCH_1}")
        if(name MATCHES "\\(anonymous namespace\\)" OR name MATCHES "avx|fma3|sse4_2")
            continue()
        endif()
        string(APPEND shared "  ${name}\n")
    endforeach()
endforeach()

if(shared)
    message(FATAL_ERROR "Code the other files could take from ${PATTERN}:\n${shared}")
endif()
message(STATUS "${PATTERN}: no shared code")
