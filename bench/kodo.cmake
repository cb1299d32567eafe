# Writing and reading an archive of 10,000 members with 100,000 symbols:
# build/bench/kodo_bench.
add_executable(kodo_bench ${CMAKE_CURRENT_SOURCE_DIR}/kodo_bench.cc)
target_link_libraries(kodo_bench PRIVATE kodo quill benchmark::benchmark)
set_target_properties(kodo_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
