# The JACK server of the MIDI tests: a CTest fixture that starts `jackd -d dummy` (realtime
# where that is allowed) under a server name of this build's own, waits until it takes clients,
# and stops it when the tests that need it have run. Several builds on one machine each get their own server.
#
#   mutara_add_jack_test(NAME COMMAND command...)      a test that runs on the server
#   mutara_add_jack_gtest(NAME SOURCES... LIBS...      a GoogleTest executable whose cases do;
#                         [OWN_SERVER filter])         the cases that the GoogleTest filter
#                                                      OWN_SERVER matches start a server of
#                                                      their own instead (see below)
#   mutara_require_jack(TESTS test...)                 marks existing tests as needing it
#   MUTARA_JACK_TEST_PROPERTIES                        the test properties these set, for
#                                                      gtest_discover_tests(PROPERTIES ...)
#   mutara_use_instrument(TARGET)                      TARGET may start mutara-instrument
#   mutara_find_jack_server(TARGET)                    TARGET's tests, marked with
#                                                      mutara_require_jack, find the server
#
# A test on the server has JACK_DEFAULT_SERVER set to the server's name and MUTARA_MIDI_API to
# jack, and holds the resource lock MutaraJack, so that tests sharing the server's ports run
# one after another. A case that starts and stops a JACK server of its own (testing/jack_server.h,
# under a name of that case's own) runs in a /dev/shm of its own where the machine allows it,
# and then beside the others without a lock (see below). The tests have the label jack:
# script/test runs them in a pass of their own, after the others, so that no CPU-heavy test runs
# beside them. When the server had to be
# started under another name, jack_test_server_name.cpp, compiled into each test executable
# (mutara_find_jack_server), puts that name into JACK_DEFAULT_SERVER at start.
# mutara_use_instrument gives the target the compile definition MUTARA_INSTRUMENT_PATH (the
# path of mutara-instrument, a string literal) and builds the instrument before it; tests may
# also read the same path from $MUTARA_INSTRUMENT.

if(MUTARA_FUZZ)
    return()
endif()

string(MD5 _mutara_build_hash "${PROJECT_BINARY_DIR}")
string(SUBSTRING "${_mutara_build_hash}" 0 10 _mutara_build_hash)
set(MUTARA_JACK_SERVER "mutara-test-${_mutara_build_hash}" CACHE INTERNAL
    "Name of the JACK server of this build's MIDI tests")
set(MUTARA_JACK_STATE_DIR "${PROJECT_BINARY_DIR}/jack-server")
set(MUTARA_JACK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/mutara-jack-server.sh")
set(MUTARA_JACK_NAME_SOURCE "${CMAKE_CURRENT_LIST_DIR}/jack_test_server_name.cpp")

# A case on a server of its own still has the fixture and the build's server name, from which
# it names its own server.
set(MUTARA_JACK_COMMON_PROPERTIES
    FIXTURES_REQUIRED MutaraJack
    ENVIRONMENT "JACK_DEFAULT_SERVER=${MUTARA_JACK_SERVER}"
    ENVIRONMENT_MODIFICATION "MUTARA_MIDI_API=set:jack")
set(MUTARA_JACK_TEST_PROPERTIES ${MUTARA_JACK_COMMON_PROPERTIES} RESOURCE_LOCK MutaraJack)
# A case on a server of its own runs in a /dev/shm of its own (private-shm.sh) where this
# machine lets the tests make one; it then needs no lock and runs beside every other test.
# Elsewhere it takes the shared server's lock: two clients of one name on two servers in one
# /dev/shm take each other's socket.
execute_process(COMMAND unshare -m sh -c "mount -t tmpfs tmpfs /dev/shm"
                RESULT_VARIABLE _mutara_private_shm OUTPUT_QUIET ERROR_QUIET)
set(MUTARA_PRIVATE_SHM_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/private-shm.sh")
if(_mutara_private_shm EQUAL 0)
    set(MUTARA_JACK_OWN_SERVER_PROPERTIES ${MUTARA_JACK_COMMON_PROPERTIES})
    set(MUTARA_JACK_OWN_SERVER_ARGS --private-shm)
else()
    set(MUTARA_JACK_OWN_SERVER_PROPERTIES ${MUTARA_JACK_TEST_PROPERTIES})
    set(MUTARA_JACK_OWN_SERVER_ARGS "")
endif()

# The fixture's two tests, once for the whole build (this file is included by the top-level
# CMakeLists): a second pair would start the server again under tests that use it.
add_test(NAME mutara_jack_start
         COMMAND ${MUTARA_JACK_SCRIPT} start ${MUTARA_JACK_SERVER} ${MUTARA_JACK_STATE_DIR})
add_test(NAME mutara_jack_stop
         COMMAND ${MUTARA_JACK_SCRIPT} stop ${MUTARA_JACK_SERVER} ${MUTARA_JACK_STATE_DIR})
set_tests_properties(mutara_jack_start PROPERTIES FIXTURES_SETUP MutaraJack TIMEOUT 60
                     LABELS jack)
set_tests_properties(mutara_jack_stop PROPERTIES FIXTURES_CLEANUP MutaraJack TIMEOUT 30
                     LABELS jack)

function(mutara_use_instrument target)
    target_compile_definitions(${target} PRIVATE
        MUTARA_INSTRUMENT_PATH="$<TARGET_FILE:mutara-instrument>")
    add_dependencies(${target} mutara-instrument)
endfunction()

# The test executable TARGET takes the test server's name as it runs (see above).
function(mutara_find_jack_server target)
    target_sources(${target} PRIVATE ${MUTARA_JACK_NAME_SOURCE})
    set_source_files_properties(${MUTARA_JACK_NAME_SOURCE} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_DEFINITIONS
        "MUTARA_JACK_CONFIGURED_SERVER=\"${MUTARA_JACK_SERVER}\";MUTARA_JACK_SERVER_NAME_FILE=\"${MUTARA_JACK_STATE_DIR}/server-name\"")
endfunction()

function(mutara_require_jack)
    cmake_parse_arguments(ARG "" "" "TESTS" ${ARGN})
    foreach(test IN LISTS ARG_TESTS)
        set_tests_properties(${test} PROPERTIES ${MUTARA_JACK_TEST_PROPERTIES})
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                     "MUTARA_INSTRUMENT=$<TARGET_FILE:mutara-instrument>")
        set_property(TEST ${test} APPEND PROPERTY LABELS jack)
    endforeach()
endfunction()

function(mutara_add_jack_test name)
    cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    mutara_require_jack(TESTS ${name})
    list(GET ARG_COMMAND 0 program)
    if(TARGET ${program})
        mutara_find_jack_server(${program})
    endif()
endfunction()

function(mutara_add_jack_gtest name)
    cmake_parse_arguments(ARG "" "OWN_SERVER" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    mutara_use_instrument(${name})
    mutara_find_jack_server(${name})
    if(NOT ARG_OWN_SERVER)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                             PROPERTIES ${MUTARA_JACK_TEST_PROPERTIES} LABELS jack TIMEOUT 120)
        return()
    endif()
    # The wrapper runs the program as it is, unless its last argument asks for a /dev/shm of
    # its own.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${MUTARA_PRIVATE_SHM_SCRIPT})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_OWN_SERVER}"
                         PROPERTIES ${MUTARA_JACK_TEST_PROPERTIES} LABELS jack TIMEOUT 120)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_OWN_SERVER}"
                         EXTRA_ARGS ${MUTARA_JACK_OWN_SERVER_ARGS}
                         PROPERTIES ${MUTARA_JACK_OWN_SERVER_PROPERTIES} LABELS jack TIMEOUT 120)
endfunction()
