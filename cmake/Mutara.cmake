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
include(${CMAKE_CURRENT_LIST_DIR}/MutaraJack.cmake)
