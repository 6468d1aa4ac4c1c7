cmake_minimum_required(VERSION 3.22)
# Run as a script: cmake -DNM=... -DBINARY=file.so -DALLOWED=a|b|... -P CheckExports.cmake
#
# A plug-in's shared object exports its format's entry points and nothing else it defines:
# the host resolves every exported name in one global scope, where another plug-in's resource
# tables or JUCE may already hold the same name, and our calls would bind to that copy.
string(REPLACE "|" ";" allowed "${ALLOWED}")
execute_process(COMMAND "${NM}" -D --defined-only "${BINARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${BINARY}")
endif()

string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
set(unexpected "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] ([^ ]+)$")
        continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "@.*$" "" name "${name}")
    list(APPEND exported "${name}")
    if(NOT name IN_LIST allowed)
        string(APPEND unexpected "  ${name}\n")
    endif()
endforeach()

list(LENGTH exported count)
message(STATUS "${BINARY} exports ${count} symbols: ${exported}")
if(unexpected)
    message(FATAL_ERROR "${BINARY} exports more than its entry points:\n${unexpected}")
endif()
foreach(name IN LISTS allowed)
    if(NOT name IN_LIST exported)
        message(FATAL_ERROR "${BINARY} does not export its entry point ${name}")
    endif()
endforeach()
