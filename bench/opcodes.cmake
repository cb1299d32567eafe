# Disassembling a million mixed PowerPC words: build/bench/opcodes_bench.
add_executable(opcodes_bench ${CMAKE_CURRENT_SOURCE_DIR}/opcodes_bench.cc)
target_link_libraries(opcodes_bench PRIVATE opcodes benchmark::benchmark)
set_target_properties(opcodes_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
