# Helpers shared by every folder's CMakeLists.txt.

find_package(PkgConfig REQUIRED)

# quar_add_gtest(NAME [DISPLAY] [COST seconds] SOURCES file... LIBS target...)
# One GoogleTest binary; every test in it becomes a CTest test. Tests run from their
# own build folder so the files they write stay out of the source tree. DISPLAY marks a
# binary whose tests open windows: each such test takes an X server of its own from the pool
# that test.sh starts, since windows that come and go beside it would change focus and
# geometry under its feet. COST, about how long one of its tests takes, lets CTest start the long
# ones first; without it a fresh build folder runs them in the order they are declared, and a
# long test declared late ends the run alone.
function(quar_add_gtest name)
    cmake_parse_arguments(ARG "DISPLAY" "COST" "SOURCES;LIBS" ${ARGN})
    set(display)
    set(display_source)
    if(ARG_DISPLAY)
        set(display RESOURCE_GROUPS displays:1)
        set(display_source ${PROJECT_SOURCE_DIR}/tests/support/display.cpp)
    endif()
    set(cost)
    if(DEFINED ARG_COST)
        set(cost COST ${ARG_COST})
    endif()
    find_package(GTest REQUIRED)
    include(GoogleTest)
    add_executable(${name} ${ARG_SOURCES} ${display_source})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        QUAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUAR_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 ${display} ${cost})
endfunction()

# quar_sources_besides(VAR file...)
# The test sources of the current folder other than those named: a folder lists the files of
# its tests that need no window and gives the rest to its window-test binary.
function(quar_sources_besides var)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE named)
    list(REMOVE_ITEM sources ${named})
    set(${var} ${sources} PARENT_SCOPE)
endfunction()

# quar_add_benchmark(NAME SOURCES file... LIBS target...)
# A Google Benchmark binary under bench/, built with everything else, run by bench.sh.
function(quar_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
