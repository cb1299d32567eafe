# Linking objects with 100,000 symbols and 200,000 relocations (and a
# half and a quarter of that, to show the growth): build/bench/elflink_bench.
add_executable(elflink_bench ${CMAKE_CURRENT_SOURCE_DIR}/elflink_bench.cc)
target_link_libraries(elflink_bench PRIVATE kodo quill benchmark::benchmark)
set_target_properties(elflink_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
