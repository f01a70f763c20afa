# Every C and C++ file of the tree is formatted as .clang-format says:
# clang-format --dry-run -Werror over the files git tracks (or, outside a
# git checkout, those of the source folders), naming each file that is not.
# Run with -DCLANG_FORMAT=... -DSOURCE_DIR=...
cmake_minimum_required(VERSION 3.24)
set(patterns "*.c" "*.cc" "*.cpp" "*.h")
execute_process(COMMAND git -C ${SOURCE_DIR} ls-files -- ${patterns}
                RESULT_VARIABLE git_result OUTPUT_VARIABLE listed ERROR_QUIET)
string(REPLACE "\n" ";" files "${listed}")
list(FILTER files EXCLUDE REGEX "^$")
if(NOT git_result EQUAL 0 OR NOT files)
  set(files "")
  foreach(dir bench examples fuzz include lib platform tests tools)
    foreach(pattern ${patterns})
      file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${dir}/${pattern})
      list(APPEND files ${found})
    endforeach()
  endforeach()
endif()
if(NOT files)
  message(FATAL_ERROR "no C or C++ files found under ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
                WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  string(REGEX MATCHALL "[^\n:]+:[0-9]+:[0-9]+: error" places "${out}")
  set(unformatted "")
  foreach(place ${places})
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error$" "" file "${place}")
    list(APPEND unformatted ${file})
  endforeach()
  list(REMOVE_DUPLICATES unformatted)
  list(JOIN unformatted "\n  " named)
  message(FATAL_ERROR "not formatted (run clang-format -i on them):\n  ${named}\n\n${out}")
endif()
