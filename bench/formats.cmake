# Line lookup over one large DWARF unit: build/bench/dwarf_lookup_bench.
add_executable(dwarf_lookup_bench ${CMAKE_CURRENT_SOURCE_DIR}/dwarf_lookup_bench.cc)
target_link_libraries(dwarf_lookup_bench PRIVATE kodo quill benchmark::benchmark)
set_target_properties(dwarf_lookup_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
