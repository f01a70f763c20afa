# The fuzz targets: fuzz/NAME.cc defines LLVMFuzzerTestOneInput and its
# corpus is fuzz/corpus/NAME/.
set(TOLM9_FUZZ_TARGETS fuzz_parse fuzz_check fuzz_key fuzz_name)
set(TOLM9_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
