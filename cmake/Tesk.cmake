# Helpers shared by every deliverable's CMakeLists.txt.

set(TESK_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

if(TESK_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Everything is instrumented for coverage so that the fuzzers see into the libraries.
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()

# The hardening Debian builds its packages with: functions of the C library that
# check their buffers' sizes where the compiler knows them (which needs the
# optimiser), stack guards, and the relocations resolved and made read-only at
# load. Sanitized and fuzzing trees check their buffers themselves, and resolve
# lazily: the thread sanitizer's binaries, bound at load, crashed before main.
if(NOT TESK_SANITIZE AND NOT TESK_BUILD_FUZZ)
  add_compile_options(-fstack-protector-strong "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>"
    "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# Installed binaries are stripped as Debian strips them: the symbols, and the
# sections nothing reads at run time (the compilers' names, an old note).
if(CMAKE_STRIP)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/strip-sections.in ${CMAKE_BINARY_DIR}/strip-sections @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_STRIP ${CMAKE_BINARY_DIR}/strip-sections)
endif()

if(TESK_SANITIZE)
  # Any report fails the test that caused it.
  add_compile_options(-fsanitize=${TESK_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TESK_SANITIZE})
endif()

# tesk_add_library(NAME [EXCLUDE regex...] [LINK libs...] [PRIVATE_LINK libs...])
# Builds a shared library from the .cpp/.c files below the folder, leaving out
# tests/, bench/, fuzz/, tools/ and Resources/. The EXCLUDE patterns, like these,
# match the path below the folder with a leading "/" ("/Core/x.cpp"), never the
# folders above it: a checkout under ~/tools/ builds as one anywhere else.
function(tesk_add_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;LINK;PRIVATE_LINK" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(TRANSFORM found PREPEND "/")
  list(FILTER found EXCLUDE REGEX "/(tests|bench|fuzz|tools|Resources)/")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "${pattern}")
  endforeach()
  list(TRANSFORM found PREPEND ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE sources)
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
  target_compile_options(${name} PRIVATE ${TESK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/Resources)
    tesk_add_resources(${name} ${CMAKE_CURRENT_SOURCE_DIR}/Resources)
  endif()
  # The libraries find each other in their own folder wherever it is installed.
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${name} LIBRARY DESTINATION ${TESK_INSTALL_LIBDIR})
endfunction()

# Copies a folder of resources beside the libraries, as resources/<NAME>/, and
# installs it as share/tesk/resources/<NAME>/.
function(tesk_add_resources name dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*)
  set(outputs)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel ${dir} ${file})
    set(out ${TESK_RESOURCE_OUTPUT_DIR}/${name}/${rel})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${out}
      DEPENDS ${file} VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${name}_resources ALL DEPENDS ${outputs})
  add_dependencies(${name} ${name}_resources)
  install(DIRECTORY ${dir}/ DESTINATION ${TESK_INSTALL_RESOURCEDIR}/${name})
endfunction()

# tesk_add_tests(NAME [QT] [LSAN_SUPPRESSIONS file] LINK libs...)
# One GoogleTest executable per library from tests/*.cpp, registered with CTest.
# QT: a view library's tests, run by the Qt test main of TestSupport/Qt with a
# QApplication on the offscreen platform (no display needed), with the widget
# grabs and pixel probes of TestSupport/Qt/WidgetProbe.h; pictures they write go
# to test-output/ in the build folder.
# LSAN_SUPPRESSIONS names leaks of other libraries to ignore in sanitized builds;
# stacks are then unwound in full so that the suppressions match only those.
function(tesk_add_tests name)
  if(NOT TESK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "QT" "LSAN_SUPPRESSIONS" "LINK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  # tests/helpers/ holds small programs that tests run as child processes.
  list(FILTER sources EXCLUDE REGEX "^helpers/")
  list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/tests/)
  if(NOT sources)
    return()
  endif()
  if(ARG_QT)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/TestSupport/Qt/QtTestMain.cpp ${CMAKE_SOURCE_DIR}/TestSupport/Qt/WidgetProbe.cpp)
  endif()
  add_executable(${name}Tests ${sources})
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/*.cpp)
  foreach(helper IN LISTS helpers)
    get_filename_component(stem ${helper} NAME_WE)
    add_executable(${name}${stem} ${helper})
    target_compile_options(${name}${stem} PRIVATE ${TESK_WARNINGS})
    target_include_directories(${name}${stem} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${name}${stem} PRIVATE ${name} ${ARG_LINK})
    add_dependencies(${name}Tests ${name}${stem})
  endforeach()
  target_compile_options(${name}Tests PRIVATE ${TESK_WARNINGS})
  target_include_directories(${name}Tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(${name}Tests PRIVATE
    TESK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TESK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    TESK_RESOURCE_DIR="${TESK_RESOURCE_OUTPUT_DIR}"
    TESK_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output"
    TESK_TEST_HELPER_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  set(properties ENVIRONMENT "TESK_RESOURCE_PATH=${TESK_RESOURCE_OUTPUT_DIR}")
  if(ARG_QT)
    # The test library for the tests alone: nothing that ships links it.
    find_package(Qt6 REQUIRED COMPONENTS Test)
    set_target_properties(${name}Tests PROPERTIES AUTOMOC ON)
    target_link_libraries(${name}Tests PRIVATE ${name} Tavrin Qt6::Widgets Qt6::Test ${ARG_LINK} GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${name}Tests PRIVATE ${name} ${ARG_LINK} GTest::gmock GTest::gtest_main)
  endif()
  if(TESK_SANITIZE AND ARG_LSAN_SUPPRESSIONS)
    list(APPEND properties ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=set:suppressions=${ARG_LSAN_SUPPRESSIONS}:fast_unwind_on_malloc=0")
  endif()
  gtest_discover_tests(${name}Tests
    TEST_PREFIX "${name}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# tesk_add_bench(NAME LINK libs...)
# One Google Benchmark executable per library from bench/*.cpp (not run by ctest).
function(tesk_add_bench name)
  if(NOT TESK_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}Bench ${sources})
  target_link_libraries(${name}Bench PRIVATE ${name} ${ARG_LINK} benchmark::benchmark)
endfunction()

# tesk_add_fuzzer(TARGET SOURCE LINK libs...)
# A libFuzzer target, built only with clang and TESK_BUILD_FUZZ. Its seed corpus is
# fuzz/corpus/TARGET/; with the tests, the seeds also run as the test TARGET.Seeds.
# In a fuzz tree the fuzzer itself runs every seed once as the test TARGET.Fuzz
# (label "fuzz"), and the target TeskFuzzers builds every fuzzer and nothing else.
function(tesk_add_fuzzer target source)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  if(TESK_BUILD_TESTS)
    add_executable(${target}Seeds ${source} ${CMAKE_SOURCE_DIR}/TestSupport/FuzzSeedRunner.cpp)
    target_link_libraries(${target}Seeds PRIVATE ${ARG_LINK})
    add_test(NAME ${target}.Seeds COMMAND ${target}Seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${target})
    set_tests_properties(${target}.Seeds PROPERTIES ENVIRONMENT "TESK_RESOURCE_PATH=${TESK_RESOURCE_OUTPUT_DIR}")
  endif()
  if(NOT TESK_BUILD_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  add_executable(${target} ${source})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${ARG_LINK})
  if(NOT TARGET TeskFuzzers)
    add_custom_target(TeskFuzzers)
  endif()
  add_dependencies(TeskFuzzers ${target})
  # -runs=0: the seeds, then no mutation. A crash leaves its input in the build tree.
  add_test(NAME ${target}.Fuzz
    COMMAND ${target} -runs=0 -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-artifacts/${target}-
            ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${target})
  set_tests_properties(${target}.Fuzz PROPERTIES LABELS fuzz
    ENVIRONMENT "TESK_RESOURCE_PATH=${TESK_RESOURCE_OUTPUT_DIR}")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-artifacts)
endfunction()
