# Helpers shared by the subsystems' CMakeLists.

# mutara_add_gtest(NAME SOURCES... LIBS libs...): one GoogleTest executable, registered with CTest.
function(mutara_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()

# mutara_add_fuzzer(NAME SOURCES... LIBS libs... CORPUS dir): a libFuzzer target and a ctest
# that runs it for MUTARA_FUZZ_SECONDS on a copy of its seed corpus (label "fuzz").
function(mutara_add_fuzzer name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                     $<TARGET_FILE:${name}> -max_total_time=${MUTARA_FUZZ_SECONDS}
                     -print_final_stats=1 ${work} ${ARG_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
    file(MAKE_DIRECTORY ${work})
endfunction()

# mutara_add_std_library(NAME SOURCES... [LIBS libs...]
#                        FUZZER fuzzer FUZZER_SOURCES... FUZZER_CORPUS dir
#                        TESTS tests TEST_SOURCES... [TEST_LIBS libs...])
# A static library that uses the standard library only, so that it builds in both modes: its
# folder is its public include directory, LIBS are linked publicly. Under MUTARA_FUZZ it gets
# its fuzz target (mutara_add_fuzzer), else its GoogleTest executable (mutara_add_gtest), which
# links the library and TEST_LIBS. Relative paths count from the calling folder.
function(mutara_add_std_library name)
    cmake_parse_arguments(ARG "" "FUZZER;FUZZER_CORPUS;TESTS"
                          "SOURCES;LIBS;FUZZER_SOURCES;TEST_SOURCES;TEST_LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    if(MUTARA_FUZZ)
        cmake_path(ABSOLUTE_PATH ARG_FUZZER_CORPUS)
        mutara_add_fuzzer(${ARG_FUZZER}
            SOURCES ${ARG_FUZZER_SOURCES}
            LIBS ${name}
            CORPUS ${ARG_FUZZER_CORPUS})
    else()
        mutara_add_gtest(${ARG_TESTS}
            SOURCES ${ARG_TEST_SOURCES}
            LIBS ${name} ${ARG_TEST_LIBS})
    endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/MutaraJack.cmake)
