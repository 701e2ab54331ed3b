include(GoogleTest)

# Everything the sanitizer build runs: tests labelled "asan" and every fuzz target.
add_custom_target(qax_asan_suite)

# qax_add_gtest(name SOURCES ... LIBS ... LABELS ... [QT])
# A GoogleTest program whose cases ctest discovers. QT gives it the offscreen Qt main.
function(qax_add_gtest name)
    cmake_parse_arguments(A "QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    qax_warnings(${name})
    if(A_QT)
        target_link_libraries(${name} PRIVATE qax_qt_test_main)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE QAX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               QAX_SHARED_DIR="${PROJECT_SOURCE_DIR}/tests/shared")
    if(NOT A_LABELS)
        set(A_LABELS unit)
    endif()
    if("asan" IN_LIST A_LABELS)
        add_dependencies(qax_asan_suite ${name})
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        TEST_LIST ${name}_TESTS
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
    # Labels go on after discovery: a list of them does not survive gtest_discover_tests' PROPERTIES.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${A_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# qax_add_fuzz(name SOURCES ... LIBS ...)
# The target's seed corpus is fuzz/corpus/<name>/. Under gcc it links the replay main and ctest
# replays the corpus; with QAX_FUZZ under clang it links libFuzzer.
function(qax_add_fuzz name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    set(target fuzz_${name})
    add_executable(${target} ${A_SOURCES})
    qax_warnings(${target})
    target_link_libraries(${target} PRIVATE ${A_LIBS})
    if(QAX_FUZZ)
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
        target_link_libraries(${target} PRIVATE qax_fuzz_replay)
    endif()
    add_dependencies(qax_asan_suite ${target})
    add_dependencies(qax_fuzz_targets ${target})
    set_property(GLOBAL APPEND PROPERTY QAX_FUZZ_NAMES ${name})
    set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    if(NOT QAX_FUZZ)
        add_test(NAME fuzz_replay_${name} COMMAND ${target} ${corpus})
        set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS "fuzz")
    endif()
endfunction()

# qax_add_bench(name SOURCES ... LIBS ...): a Google Benchmark program, built but not run by ctest.
function(qax_add_bench name)
    if(NOT QAX_BENCH)
        return()
    endif()
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${name} ${A_SOURCES})
    qax_warnings(bench_${name})
    target_link_libraries(bench_${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# qax_check_exports(target listfile): a test that the shared library exports exactly the names in listfile.
function(qax_check_exports target listfile)
    add_test(NAME abi_exports_${target}
        COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DLIST=${listfile}
                -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
    set_tests_properties(abi_exports_${target} PROPERTIES LABELS "abi")
endfunction()
