# Demangling a mixed list of typical names: build/bench/demangle_bench.
add_executable(demangle_bench ${CMAKE_CURRENT_SOURCE_DIR}/demangle_bench.cc)
target_link_libraries(demangle_bench PRIVATE quill benchmark::benchmark)
set_target_properties(demangle_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
