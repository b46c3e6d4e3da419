# Configures a copy of the source tree placed below folders named as those the
# libraries leave out of their sources (tests/, bench/, fuzz/, tools/, Resources/,
# Core/), and checks that it compiles the same sources as the tree it was copied
# from. Configure only: nothing is built.
#
# cmake -DSOURCE=dir -DBINARY=dir -DWORK=dir -DGENERATOR=name [-DOPTIONS=a;b] -P configure-elsewhere.cmake
#   SOURCE   the tree to copy          BINARY   its build folder (its compile_commands.json)
#   WORK     a folder to work in (emptied first, removed after a pass)
#   OPTIONS  -D options for the copy's configure, as the build folder was configured
foreach(variable IN ITEMS SOURCE BINARY WORK GENERATOR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

set(copy ${WORK}/tests/bench/fuzz/tools/Resources/Core/tesk)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${copy})
# Everything but hidden entries and build folders (this one among them).
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(entry IN LISTS entries)
  string(FIND "${BINARY}/" "${SOURCE}/${entry}/" holdsBuild)
  if(entry MATCHES "^\\." OR EXISTS ${SOURCE}/${entry}/CMakeCache.txt OR holdsBuild EQUAL 0)
    continue()
  endif()
  file(COPY ${SOURCE}/${entry} DESTINATION ${copy})
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${copy}-build -G ${GENERATOR} ${OPTIONS}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The copy at ${copy} does not configure:\n${errors}")
endif()

# The sources each tree compiles, below its own source or build folder.
function(compiled_sources commands source binary out)
  file(STRINGS ${commands} lines REGEX "\"file\": ")
  set(files)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.*\"file\": \"(.*)\".*$" "\\1" file "${line}")
    string(REPLACE "${binary}/" "BUILD/" file "${file}")
    string(REPLACE "${source}/" "" file "${file}")
    list(APPEND files "${file}")
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()
compiled_sources(${BINARY}/compile_commands.json ${SOURCE} ${BINARY} here)
compiled_sources(${copy}-build/compile_commands.json ${copy} ${copy}-build there)
list(LENGTH here count)
if(count EQUAL 0)
  message(FATAL_ERROR "${BINARY}/compile_commands.json lists no sources")
endif()
if(NOT here STREQUAL there)
  set(missing ${here})
  list(REMOVE_ITEM missing ${there})
  set(extra ${there})
  list(REMOVE_ITEM extra ${here})
  message(FATAL_ERROR "The copy below ${WORK} compiles other sources.\nLeft out: ${missing}\nAdded: ${extra}")
endif()
message(STATUS "The copy below ${WORK} configures and compiles the same ${count} sources")
file(REMOVE_RECURSE ${WORK})
