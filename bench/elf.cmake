add_executable(elf_bench ${CMAKE_CURRENT_SOURCE_DIR}/elf_bench.cc)
target_link_libraries(elf_bench PRIVATE kodo quill benchmark::benchmark)
set_target_properties(elf_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
