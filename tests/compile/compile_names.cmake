# A zone option row compiles only when its name is a zone clause of the
# grammar. Run with -DCXX=... -DSOURCE=... -DINCLUDES=a;b;c
set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror)
foreach(dir ${INCLUDES})
  list(APPEND flags -I${dir})
endforeach()

function(compile_with name outvar resultvar)
  execute_process(COMMAND ${CXX} ${flags} "-DZONE_OPTION_NAME=\"${name}\"" -c ${SOURCE}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${outvar} "${out}" PARENT_SCOPE)
  set(${resultvar} "${result}" PARENT_SCOPE)
endfunction()

# Zone clauses, one of them only a zone has.
foreach(name allow-query file)
  compile_with(${name} out result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "'${name}' should compile:\n${out}")
  endif()
endforeach()

# A misspelling, a clause of views only, a clause of another block, nothing.
foreach(name allow-qurey match-clients secret "")
  compile_with("${name}" out result)
  if(result EQUAL 0)
    message(FATAL_ERROR "'${name}' compiled, but it is not a zone clause")
  endif()
  if(NOT out MATCHES "not_a_zone_clause_of_the_grammar")
    message(FATAL_ERROR "'${name}' failed for another reason:\n${out}")
  endif()
endforeach()
