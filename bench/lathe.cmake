# symtell and inspex -d on an object of 100,000 symbols and 1 MB of code:
# `cmake --build build --target bench-lathe`.
add_custom_target(bench-lathe
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/lathe_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS symtell inspex anvil
  USES_TERMINAL)
