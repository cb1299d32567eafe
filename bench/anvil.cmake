# The assembler on a generated source of 200,000 lines (data directives,
# labels, expressions) and on four times as much:
# `cmake --build build --target bench-anvil`.
add_custom_target(bench-anvil
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/anvil_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS anvil
  USES_TERMINAL)

# The assembler on 5,000, 20,000 and 80,000 .include lines of one small
# file, and on 1,000, 4,000 and 16,000 distinct included files with --MD,
# time and memory: `cmake --build build --target bench-anvil-include`.
# To compare with another build of anvil, with a check that the objects and
# dependency files are byte-identical:
# `python3 bench/anvil_include_bench.py build/bin OTHER/bin`.
add_custom_target(bench-anvil-include
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/anvil_include_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS anvil
  USES_TERMINAL)
