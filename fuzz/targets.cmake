# The fuzz targets: fuzz/NAME.cc defines LLVMFuzzerTestOneInput and its
# corpus is fuzz/corpus/NAME/.
set(TOLM9_FUZZ_TARGETS fuzz_parse fuzz_check fuzz_key fuzz_name fuzz_lsp fuzz_script fuzz_zonefile
    fuzz_open)
# fuzz_open compares the parser's two ways of opening under a root, which are
# internal to orucfg.
# fuzz_lsp reads texts as the language server of tolm9-checkconf does, with
# its sources.
set(TOLM9_FUZZ_LSP_DIR ${CMAKE_CURRENT_LIST_DIR}/../tools/tolm9-checkconf/lsp)
set(TOLM9_FUZZ_LSP_SOURCES ${TOLM9_FUZZ_LSP_DIR}/lsp_text.cc ${TOLM9_FUZZ_LSP_DIR}/lsp_walk.cc
    ${TOLM9_FUZZ_LSP_DIR}/lsp_grammar.cc ${TOLM9_FUZZ_LSP_DIR}/lsp_rpc.cc
    ${TOLM9_FUZZ_LSP_DIR}/../paths.cc ${TOLM9_FUZZ_LSP_DIR}/../hide_secrets.cc)
# fuzz_script reads the JSON form back with nlohmann-json.
find_package(nlohmann_json 3 REQUIRED)
set(TOLM9_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
