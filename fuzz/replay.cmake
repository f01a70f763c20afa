# The fuzz targets linked with a replay driver instead of libFuzzer, each run
# over its committed corpus as an ordinary test (included from tests/).
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
foreach(target ${TOLM9_FUZZ_TARGETS})
  add_executable(replay_${target} ${TOLM9_FUZZ_DIR}/${target}.cc
                 ${TOLM9_FUZZ_DIR}/fuzz_support.cc ${TOLM9_FUZZ_DIR}/replay_main.cc)
  target_link_libraries(replay_${target} PRIVATE tolm9_check nlohmann_json::nlohmann_json)
  add_test(NAME replay_${target} COMMAND replay_${target} ${TOLM9_FUZZ_DIR}/corpus/${target})
endforeach()
target_sources(replay_fuzz_lsp PRIVATE ${TOLM9_FUZZ_LSP_SOURCES})
target_include_directories(replay_fuzz_lsp PRIVATE ${TOLM9_FUZZ_LSP_DIR} ${TOLM9_FUZZ_LSP_DIR}/..
                           ${PROJECT_SOURCE_DIR}/platform/orucfg/src)
target_include_directories(replay_fuzz_open PRIVATE ${PROJECT_SOURCE_DIR}/platform/orucfg/src)
